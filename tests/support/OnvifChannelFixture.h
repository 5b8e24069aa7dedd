// The sample device's channel 1 started, for the ONVIF adapter's tests: the
// example tree copied into the test's device root, its sensor model loaded,
// the controller initialised with the machine's first module. Each test makes
// the adapter (m_pService) itself, with the settings it needs; TearDown ends
// the adapter before the channel.
#ifndef TESTS_SUPPORT_ONVIFCHANNELFIXTURE_H
#define TESTS_SUPPORT_ONVIFCHANNELFIXTURE_H

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorOnvif.h"
#include "VideoStreamModule.h"

namespace testsupport {

// A time as an xs:dateTime in UTC ("2027-01-02T08:00:00Z"), as a token's Created.
inline std::string xsDateTime(time_t p_nTime) {
    char buffer[32];
    struct tm utc;
    gmtime_r(&p_nTime, &utc);
    strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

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
    // The adapter's answer to one request, on the device clock p_nNow (and
    // p_nNowMs milliseconds since 1970 where a test needs them; 0: the second's start).
    sensoronvif::OnvifResponse handle(const std::string& p_strPath, const std::string& p_strType,
                                      const std::string& p_strBody, time_t p_nNow, long long p_nNowMs = 0) {
        sensoronvif::OnvifRequest request;
        request.strPath = p_strPath;
        request.strContentType = p_strType;
        request.strBody = p_strBody;
        request.nNow = p_nNow;
        request.nNowMilliseconds = p_nNowMs;
        return m_pService->handle(request);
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
