// Fixture for the parameter core tests: one controller on camera 1 or 2 with its
// key map and a store built from a given factory list, in a fresh device root.
#ifndef TESTS_SUPPORT_PARAMCOREFIXTURE_H
#define TESTS_SUPPORT_PARAMCOREFIXTURE_H

#include <cstdint>
#include <memory>
#include <ostream>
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
#include "VideoStreamModule.h"

namespace paramcore {

class ParamCoreTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        ctrl.reset(new ISensorController());
        ctrl->setVideoStreamModule(&video);
        setshowBeawayFalg(true);
    }

    void TearDown() override {
        ISensorControllerTestAccess::releaseStore(*ctrl);
        ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
        ctrl.reset();
        setshowBeawayFalg(true);
        DeviceRootTest::TearDown();
    }

    // Key map and store of schemeSum user schemes from the factory list; the
    // scheme files are created as at a first start. The trace starts empty.
    void build(uint32_t schemeSum, const std::vector<KeyVal>& factory, int camera = 1) {
        ctrl->setChannelID(camera);
        ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
        ASSERT_TRUE(ISensorControllerTestAccess::buildStoreFromFactory(*ctrl, schemeSum, factory.data(),
                                                                       static_cast<uint32_t>(factory.size())));
        host::clearTrace();
    }

    std::vector<KeyVal> scheme(uint32_t index) const { return testsupport::schemeRecords(*ctrl, index); }

    // The value stored for a key in a scheme (first occurrence); fails the test when absent.
    int32_t stored(uint32_t index, uint32_t key) const { return testsupport::recordedValue(*ctrl, index, key); }

    void store(uint32_t index, uint32_t key, int32_t value) {
        ASSERT_GE(ctrl->setKeyValToCache(index, key, static_cast<uint32_t>(value), true), 0)
            << "key " << key << " in scheme " << index;
    }

    // Makes a scheme current with a forced switch, then empties the trace.
    void makeCurrent(int index) {
        ASSERT_EQ(0, ctrl->switch_to(index, true));
        host::clearTrace();
    }

    // Applies entries and returns the result; the entries may be changed by handlers.
    int apply(std::vector<KeyVal> entries, bool cache) {
        return ctrl->setParameters(entries.data(), static_cast<uint32_t>(entries.size()), cache);
    }

    VideoStreamModule video;
    std::unique_ptr<ISensorController> ctrl;
};

}  // namespace paramcore

#endif
