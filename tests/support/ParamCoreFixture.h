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

#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "VideoStreamModule.h"

// Comparison and printing of records for the expectations (beside KeyVal, for lookup).
inline bool operator==(const KeyVal& a, const KeyVal& b) { return a.key == b.key && a.value == b.value; }
inline void PrintTo(const KeyVal& kv, std::ostream* os) { *os << "{" << kv.key << ", " << kv.value << "}"; }

namespace paramcore {

using Pair = std::pair<uint32_t, int32_t>;  // (command or key, value)

// Commands and first words of the set calls that reached the ISP, in order.
inline std::vector<Pair> ispSets() {
    std::vector<Pair> out;
    for (const host::TraceEvent& e : host::ispCalls(0)) out.emplace_back(e.cmd, e.value);
    return out;
}

// Keys and values of the video notifications, in order.
inline std::vector<Pair> videoSent() {
    std::vector<Pair> out;
    for (const host::TraceEvent& e : host::videoNotifications()) out.emplace_back(e.cmd, e.value);
    return out;
}

// ISP calls and video notifications in one sequence: "isp 2368=1", "video 2370=0".
inline std::vector<std::string> traceLines() {
    std::vector<std::string> out;
    for (const host::TraceEvent& e : host::trace()) {
        if (e.kind == host::TraceEvent::Wait) continue;
        out.push_back(std::string(e.kind == host::TraceEvent::Isp ? "isp " : "video ") + std::to_string(e.cmd) + "=" +
                      std::to_string(e.value));
    }
    return out;
}

// Little-endian bytes of records, as a scheme file holds them.
inline std::vector<uint8_t> fileBytes(const std::vector<KeyVal>& records) {
    std::vector<uint8_t> out;
    for (const KeyVal& r : records) {
        for (uint32_t word : {r.key, static_cast<uint32_t>(r.value)}) {
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
    }
    return out;
}

inline std::string schemeFile(int scheme, int camera = 1) {
    return std::string(camera == 2 ? "/mnt/mtd/code/config_file/sensor-thermal" : "/mnt/mtd/code/config_file/sensor") +
           std::to_string(scheme) + ".cfg";
}

inline void writeSchemeFile(int scheme, const std::vector<KeyVal>& records, int camera = 1) {
    std::vector<uint8_t> bytes = fileBytes(records);
    testsupport::writeDeviceFile(schemeFile(scheme, camera), std::string(bytes.begin(), bytes.end()));
}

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

    std::vector<KeyVal> scheme(uint32_t index) const {
        const KeyVal* p = ctrl->getSchemeArray(index);
        if (p == nullptr) return {};
        return std::vector<KeyVal>(p, p + ctrl->getKeyValSum());
    }

    // The value stored for a key in a scheme (first occurrence); fails the test when absent.
    int32_t stored(uint32_t index, uint32_t key) const {
        uint32_t value = 0;
        EXPECT_GE(ctrl->getKeyValFromCache(index, key, value), 0) << "key " << key << " in scheme " << index;
        return static_cast<int32_t>(value);
    }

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
