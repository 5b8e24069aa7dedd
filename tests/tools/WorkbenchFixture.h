// A workbench on a started channel of a copy of the sample device (camera 1),
// for the workbench's tests: the example tree copied into the test's device
// root, its sensor model loaded, the channel started as the tool starts it,
// the feed listening. TearDown ends the workbench before the channel and puts
// the simulated clock back.
#ifndef TESTS_TOOLS_WORKBENCHFIXTURE_H
#define TESTS_TOOLS_WORKBENCHFIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DeviceRoot.h"
#include "Feed.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ToolChannel.h"
#include "VideoStreamModule.h"
#include "Workbench.h"

namespace testsupport {

class WorkbenchChannelTest : public DeviceRootTest {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        DeviceRootTest::SetUp();
        const fs::path sample = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "device";
        fs::copy(sample, m_strRoot, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(1);
        m_pCtrl->setVideoStreamModule(&m_objVideo);
        m_objFeed.listen(true);
        ASSERT_TRUE(sensortools::startChannel(*m_pCtrl, "").ok);
        m_pBench.reset(new workbench::Workbench(*m_pCtrl, 0, m_objFeed));
        host::clearTrace();
    }
    void TearDown() override {
        if (m_pBench) m_pBench->stopWatching();
        m_pBench.reset();
        m_objFeed.listen(false);
        if (m_pCtrl) m_pCtrl->uinit();
        m_pCtrl.reset();
        host::clockClear();
        DeviceRootTest::TearDown();
    }

    VideoStreamModule m_objVideo;
    workbench::Feed m_objFeed;
    std::unique_ptr<ISensorController> m_pCtrl;
    std::unique_ptr<workbench::Workbench> m_pBench;
};

}  // namespace testsupport

#endif
