// Fixture for the scheme selection, sensor thread and restore tests: one
// controller with its key map and a store built from a small factory list and
// chosen scheme files, in a fresh device root.
#ifndef TESTS_SUPPORT_SCHEMEFIXTURE_H
#define TESTS_SUPPORT_SCHEMEFIXTURE_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "IspTrace.h"
#include "Records.h"

namespace schemetest {

// The support helpers these tests use unqualified.
using testsupport::ispSets;
using testsupport::Pair;
using testsupport::schemeFilePath;
using testsupport::writeSchemeFile;

// Scheme mode, the window at positions 1 to 4, then keys that reach the ISP
// through the plain command gate (ISP command = key).
inline std::vector<KeyVal> factoryList() {
    return {{KEY_SCHEME_MODE, 0},    {KEY_SCHEME_START_HOUR, 0}, {KEY_SCHEME_START_MIN, 0}, {KEY_SCHEME_END_HOUR, 0},
            {KEY_SCHEME_END_MIN, 0}, {KEY_BRIGHTNESS, 50},       {KEY_CONTRAST, 50},        {KEY_DN_MODE, 0},
            {KEY_EXPOSE_MODE, 0},    {KEY_AUTO_FOCUS_MODE, 0}};
}

// The factory list with some values replaced.
inline std::vector<KeyVal> schemeWith(std::initializer_list<KeyVal> overrides,
                                      std::vector<KeyVal> base = factoryList()) {
    for (const KeyVal& o : overrides) {
        for (KeyVal& e : base) {
            if (e.key == o.key) e.value = o.value;
        }
    }
    return base;
}

// A scheme with its daily window start h:m to end h:m and some values replaced.
inline std::vector<KeyVal> windowed(int sh, int sm, int eh, int em, std::initializer_list<KeyVal> overrides = {},
                                    int mode = 0) {
    std::vector<KeyVal> s = schemeWith(overrides);
    for (KeyVal& e : s) {
        switch (e.key) {
            case KEY_SCHEME_MODE:
                e.value = mode;
                break;
            case KEY_SCHEME_START_HOUR:
                e.value = sh;
                break;
            case KEY_SCHEME_START_MIN:
                e.value = sm;
                break;
            case KEY_SCHEME_END_HOUR:
                e.value = eh;
                break;
            case KEY_SCHEME_END_MIN:
                e.value = em;
                break;
            default:
                break;
        }
    }
    return s;
}

// The keys of the factory list that reach the ISP (schedule and mode keys never do).
inline std::vector<uint32_t> sentKeys() {
    return {KEY_BRIGHTNESS, KEY_CONTRAST, KEY_DN_MODE, KEY_EXPOSE_MODE, KEY_AUTO_FOCUS_MODE};
}

class SchemeTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        ctrl.reset(new ISensorController());
    }

    void TearDown() override {
        ISensorControllerTestAccess::releaseStore(*ctrl);
        ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
        ctrl.reset();
        DeviceRootTest::TearDown();
    }

    // Writes the given scheme files (index = scheme; missing ones are created
    // from the factory list), builds the key map and a store of schemeSum user
    // schemes, and empties the trace. Scheme 0's mode key sets the selection rule.
    void build(uint32_t schemeSum, const std::vector<std::vector<KeyVal>>& files = {},
               const std::vector<KeyVal>& factory = factoryList(), int camera = 1) {
        ctrl->setChannelID(camera);
        for (size_t s = 0; s < files.size(); ++s) writeSchemeFile(static_cast<int>(s), files[s], camera);
        if (ctrl->getKeyCmdMap() == nullptr) ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
        ASSERT_TRUE(ISensorControllerTestAccess::buildStoreFromFactory(*ctrl, schemeSum, factory.data(),
                                                                       static_cast<uint32_t>(factory.size())));
        host::clearTrace();
    }

    // The value recorded for a key in a scheme; fails the test when absent.
    int32_t recorded(uint32_t scheme, uint32_t key) const { return testsupport::recordedValue(*ctrl, scheme, key); }

    // Makes a scheme current with a forced switch (every value sent), then empties the trace.
    void makeCurrent(int scheme) {
        ASSERT_EQ(0, ctrl->switch_to(scheme, true));
        host::clearTrace();
    }

    std::unique_ptr<ISensorController> ctrl;
};

}  // namespace schemetest

#endif
