// Fixtures for the client interface tests: a controller with its key map and a
// store of two user schemes, scheme 0 current, in a fresh device root.
#ifndef TESTS_SUPPORT_CLIENTFIXTURE_H
#define TESTS_SUPPORT_CLIENTFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"

namespace clienttest {

// One ISP call as the tests expect it: command, option, first word after the call.
struct Call {
    uint32_t cmd;
    int option;
    int32_t value;
    bool operator==(const Call& o) const { return cmd == o.cmd && option == o.option && value == o.value; }
};

inline void PrintTo(const Call& c, std::ostream* os) {
    *os << "{cmd " << c.cmd << ", opt " << c.option << ", " << c.value << "}";
}

// The ISP calls of the trace, optionally of one option only.
inline std::vector<Call> ispCalls(int option = -1) {
    std::vector<Call> calls;
    for (const host::TraceEvent& e : host::ispCalls(option)) calls.push_back({e.cmd, e.option, e.value});
    return calls;
}

inline void lockZoomFocus(ISensorController& controller, bool lock) {
    SensorZoomFocusParam param;
    param.setLockZoomFocusEnable(lock);
    controller.setSensorZoomFocusParam(param);
}

// The factory list of the store: the scheme-mode and schedule keys first (07:00
// to 19:00, so that flush accepts the schedule), then the keys the tests use.
inline std::vector<KeyVal> factoryList() {
    return {
        {8000, 0},  {8001, 7},  {8002, 0},  {8003, 19}, {8004, 0},  {34, 50},   {2337, 60},
        {2384, 0},  {2385, 0},  {144, 0},   {160, 0},   {170, 0},   {171, 0},   {49, 0},
    };
}

// A controller on camera 1 with its key map and a store of two user schemes
// built from factoryList(); scheme 0 is current. The trace starts empty.
class ClientStoreTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        m_pController.reset(new ISensorController());
        ISensorControllerTestAccess::buildKeyCmdMap(*m_pController);
        std::vector<KeyVal> factory = factoryList();
        ASSERT_TRUE(ISensorControllerTestAccess::buildStoreFromFactory(*m_pController, 2, factory.data(),
                                                                       static_cast<u32>(factory.size())));
        ASSERT_EQ(0, m_pController->switch_to(0, true));
        host::clearTrace();
    }

    void TearDown() override {
        ISensorControllerTestAccess::releaseStore(*m_pController);
        ISensorControllerTestAccess::releaseKeyCmdMap(*m_pController);
        m_pController.reset();
        DeviceRootTest::TearDown();
    }

    ISensorController& c() { return *m_pController; }

    // The value the current scheme holds for a key; fails the test when absent.
    int32_t cached(uint32_t key) {
        u32 value = 0;
        EXPECT_GE(c().getKeyValFromCache(static_cast<u32>(c().getCurScheme()), key, value), 0) << "key " << key;
        return static_cast<int32_t>(value);
    }

    std::unique_ptr<ISensorController> m_pController;
};

}  // namespace clienttest

#endif
