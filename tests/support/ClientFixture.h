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
#include "IspTrace.h"
#include "Records.h"

namespace clienttest {

// The factory list of the store: the scheme-mode and schedule keys first (07:00
// to 19:00, so that flush accepts the schedule), then the keys the tests use.
inline std::vector<KeyVal> factoryList() {
    return {
        {8000, 0}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0}, {34, 50}, {2337, 60},
        {2384, 0}, {2385, 0}, {144, 0},  {160, 0},   {170, 0},  {171, 0}, {49, 0},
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
    int32_t cached(uint32_t key) { return testsupport::recordedValue(c(), static_cast<u32>(c().getCurScheme()), key); }

    std::unique_ptr<ISensorController> m_pController;
};

}  // namespace clienttest

#endif
