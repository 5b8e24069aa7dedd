// The sample device's channel 1 started, for the ONVIF adapter's tests: the
// example tree copied into the test's device root, its sensor model loaded,
// the controller initialised with the machine's first module. Each test makes
// the adapter (m_pService) itself, with the settings it needs; TearDown ends
// the adapter before the channel.
#ifndef TESTS_SUPPORT_ONVIFCHANNELFIXTURE_H
#define TESTS_SUPPORT_ONVIFCHANNELFIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorOnvif.h"
#include "VideoStreamModule.h"

namespace testsupport {

class OnvifChannelTest : public DeviceRootTest {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        DeviceRootTest::SetUp();
        const fs::path sample = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "device";
        fs::copy(sample, m_strRoot, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        host::setWaitScale(0);
        MachineInfo info;
        ASSERT_TRUE(SystemInfoParser::parseMachineInfo(kMachineInfoFile, info));
        ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(),
                                                 info.getHardwareCode(), m_listModules));
        ASSERT_FALSE(m_listModules.empty());
        m_pController.reset(new ISensorController());
        m_pController->setChannelID(1);
        m_pController->setVideoStreamModule(&m_objVideo);
        ASSERT_TRUE(m_pController->init(m_listModules.front()));
    }
    void TearDown() override {
        m_pService.reset();
        if (m_pController) m_pController->uinit();
        m_pController.reset();
        DeviceRootTest::TearDown();
    }

    std::list<ModuleConfigure> m_listModules;
    VideoStreamModule m_objVideo;
    std::unique_ptr<ISensorController> m_pController;
    std::unique_ptr<sensoronvif::OnvifService> m_pService;
    int m_nNonce = 0;  // the last nonce number a test's token used
};

}  // namespace testsupport

#endif
