// The ONVIF adapter's contract with the application that embeds it, on the
// sample channel: the unsaved-values hooks, the snapshot it may serve, the
// capability categories and the focus speed range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ImagingMap.h"
#include "IspTrace.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "OnvifChannelFixture.h"
#include "SensorKeys.h"
#include "SensorOnvif.h"
#include "Sha1.h"
#include "VideoStreamModule.h"

namespace fs = std::filesystem;
using namespace sensoronvif;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const kPassword = "pass word";
const time_t kNow = 1798876800;  // 2027-01-02T08:00:00Z

std::string envelope(const std::string& p_strNonce, const std::string& p_strBody) {
    char created[32];
    struct tm utc;
    time_t at = kNow - 2;
    gmtime_r(&at, &utc);
    strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Header><Security "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<UsernameToken><Username>admin</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           base64Encode(sha1(p_strNonce + created + kPassword)) + "</Password><Nonce>" + base64Encode(p_strNonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           created + "</Created></UsernameToken></Security></s:Header><s:Body>" + p_strBody + "</s:Body></s:Envelope>";
}

std::string in(const char* p_szNs, const std::string& p_strOperation, const std::string& p_strInner = "") {
    return "<" + p_strOperation + " xmlns=\"" + p_szNs + "\">" + p_strInner + "</" + p_strOperation + ">";
}
const char* const kImaging = "http://www.onvif.org/ver20/imaging/wsdl";
const char* const kMedia = "http://www.onvif.org/ver10/media/wsdl";
const char* const kDevice = "http://www.onvif.org/ver10/device/wsdl";
const std::string kSource = "<VideoSourceToken>VideoSource_1</VideoSourceToken>";

std::string setBrightness(int p_nValue, const char* p_szPersist) {
    return in(kImaging, "SetImagingSettings",
              kSource + "<ImagingSettings><tt:Brightness>" + std::to_string(p_nValue) +
                  "</tt:Brightness></ImagingSettings><ForcePersistence>" + p_szPersist + "</ForcePersistence>");
}

// The application's side: what it was asked to apply unsaved and to switch to.
struct Application {
    std::map<uint32_t, int32_t> unsaved;
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> applied;
    std::vector<int> switches;
};

class OnvifApplicationTest : public testsupport::OnvifChannelTest {
protected:
    void SetUp() override {
        OnvifChannelTest::SetUp();
        if (HasFatalFailure()) return;
        m_stSettings.strServiceBase = "http://127.0.0.1:8080";
        m_stSettings.fnCheckCredentials = [](const std::string& user, const OnvifPasswordProof& proof) {
            return user == "admin" && onvifPasswordMatches(proof, kPassword);
        };
    }
    void start() { m_pService.reset(new OnvifService(*m_pController, m_stSettings)); }
    void withHooks() {
        m_stSettings.fnApplyUnsaved = [this](const std::vector<std::pair<uint32_t, int32_t>>& values, std::string&) {
            m_stApp.applied.push_back(values);
            for (const auto& v : values) m_stApp.unsaved[v.first] = v.second;
            return true;
        };
        m_stSettings.fnUnsavedValues = [this] {
            return std::vector<std::pair<uint32_t, int32_t>>(m_stApp.unsaved.begin(), m_stApp.unsaved.end());
        };
        m_stSettings.fnSwitchScheme = [this](int scheme, std::string&) {
            m_stApp.switches.push_back(scheme);
            return true;
        };
    }
    OnvifResponse call(const std::string& p_strOperation, const char* p_szPath = "/onvif/imaging_service") {
        return handle(p_szPath, "application/soap+xml", envelope("nonce-" + std::to_string(++m_nNonce), p_strOperation),
                      kNow);
    }
    int current(u32 p_nKey) {
        int value = -1;
        EXPECT_TRUE(m_pController->getParameter(static_cast<int>(p_nKey), value));
        return value;
    }

    OnvifSettings m_stSettings;
    Application m_stApp;
};

TEST_F(OnvifApplicationTest, UnsavedSetsGoToTheApplicationAndGetReportsThem) {
    withHooks();
    start();
    const int saved = current(KEY_BRIGHTNESS);
    const int unsaved = saved == 70 ? 71 : 70;
    host::clearTrace();
    OnvifResponse r = call(setBrightness(unsaved, "false"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    ASSERT_EQ(1u, m_stApp.applied.size());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{KEY_BRIGHTNESS, unsaved}}), m_stApp.applied[0]);
    EXPECT_EQ(saved, current(KEY_BRIGHTNESS)) << "the adapter recorded what the application keeps unsaved";
    EXPECT_TRUE(testsupport::ispSets().empty()) << "the application applies it, not the adapter";
    r = call(in(kImaging, "GetImagingSettings", kSource));
    EXPECT_THAT(r.strBody, HasSubstr("<tt:Brightness>" + std::to_string(unsaved) + "</tt:Brightness>"));

    // The same value again is in force already: nothing to apply.
    call(setBrightness(unsaved, "false"));
    EXPECT_EQ(1u, m_stApp.applied.size());

    // A persistent Set records and saves, then ends the application's mark of the key.
    const int kept = unsaved + 5;
    r = call(setBrightness(kept, "true"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_EQ(kept, current(KEY_BRIGHTNESS));
    ASSERT_EQ(2u, m_stApp.applied.size());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{KEY_BRIGHTNESS, kept}}), m_stApp.applied[1]);
    m_pController->uinit();
    ASSERT_TRUE(m_pController->init(m_listModules.front()));
    EXPECT_EQ(kept, current(KEY_BRIGHTNESS)) << "saved";

    // SetCurrentPreset switches through the application.
    int before = -1;
    ASSERT_TRUE(m_pController->getParamScheme(before));
    r = call(in(kImaging, "SetCurrentPreset", kSource + "<PresetToken>Scheme_1</PresetToken>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_EQ(std::vector<int>{1}, m_stApp.switches);
    int after = -1;
    ASSERT_TRUE(m_pController->getParamScheme(after));
    EXPECT_EQ(before, after);
}

TEST_F(OnvifApplicationTest, SnapshotOnlyWhereTheApplicationServesOne) {
    const char* media = "/onvif/media_service";
    const std::string get = in(kMedia, "GetSnapshotUri", "<ProfileToken>Profile_1</ProfileToken>");
    start();
    OnvifResponse r = call(get, media);
    EXPECT_EQ(500, r.nStatus);
    EXPECT_THAT(r.strBody, HasSubstr("ter:ActionNotSupported"));
    EXPECT_THAT(call(in(kMedia, "GetServiceCapabilities"), media).strBody, HasSubstr("SnapshotUri=\"false\""));

    m_stSettings.strSnapshotPath = "/onvif/snapshot.jpg";
    start();
    r = call(get, media);
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr("<tt:Uri>http://127.0.0.1:8080/onvif/snapshot.jpg</tt:Uri>"));
    EXPECT_THAT(call(in(kMedia, "GetServiceCapabilities"), media).strBody, HasSubstr("SnapshotUri=\"true\""));
    r = call(in(kMedia, "GetSnapshotUri", "<ProfileToken>Profile_9</ProfileToken>"), media);
    EXPECT_EQ(400, r.nStatus);
    EXPECT_THAT(r.strBody, HasSubstr("ter:NoProfile"));
}

TEST_F(OnvifApplicationTest, GetCapabilitiesAnswersTheCategoriesAsked) {
    start();
    const struct {
        const char* categories;
        int status;
        std::vector<const char*> present, absent;
    } kRows[] = {
        {"", 200, {"<tt:Device>", "<tt:Imaging>", "<tt:Media>"}, {}},
        {"All", 200, {"<tt:Device>", "<tt:Imaging>", "<tt:Media>"}, {}},
        {"Device", 200, {"<tt:Device>"}, {"<tt:Imaging>", "<tt:Media>"}},
        {"Imaging", 200, {"<tt:Imaging>"}, {"<tt:Device>", "<tt:Media>"}},
        {"Media", 200, {"<tt:Media>"}, {"<tt:Device>", "<tt:Imaging>"}},
        {"Media Imaging", 200, {"<tt:Imaging>", "<tt:Media>"}, {"<tt:Device>"}},
        {"PTZ", 500, {"ter:ActionNotSupported", "ter:NoSuchService"}, {"<tt:Device>"}},
        {"Media Events", 500, {"ter:NoSuchService"}, {"<tt:Media>"}},
        {"Toaster", 400, {"ter:InvalidArgVal"}, {"<tt:Device>"}},
    };
    for (const auto& row : kRows) {
        std::string inner, names = row.categories;
        for (size_t at = 0; at < names.size();) {
            size_t end = names.find(' ', at);
            if (end == std::string::npos) end = names.size();
            inner += "<Category>" + names.substr(at, end - at) + "</Category>";
            at = end + 1;
        }
        OnvifResponse r = call(in(kDevice, "GetCapabilities", inner), "/onvif/device_service");
        EXPECT_EQ(row.status, r.nStatus) << row.categories << ": " << r.strBody;
        for (const char* p : row.present) EXPECT_THAT(r.strBody, HasSubstr(p)) << row.categories;
        for (const char* a : row.absent) EXPECT_THAT(r.strBody, Not(HasSubstr(a))) << row.categories;
    }
}

TEST_F(OnvifApplicationTest, ContinuousFocusAcrossTheSpeedRange) {
    start();
    int position = -1;
    ASSERT_TRUE(m_pController->getFocusValue(position));
    auto move = [&](const char* speed) {
        return call(in(kImaging, "Move",
                       kSource + "<Focus><tt:Continuous><tt:Speed>" + speed + "</tt:Speed></tt:Continuous></Focus>"));
    };
    host::clearTrace();
    OnvifResponse r = move("0");
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    int after = -1;
    ASSERT_TRUE(m_pController->getFocusValue(after));
    EXPECT_EQ(position, after) << "speed 0 moves nothing";
    EXPECT_TRUE(testsupport::ispSets().empty());
    for (const char* speed : {"-1", "0.5", "1"}) EXPECT_EQ(200, move(speed).nStatus) << speed;
    for (const char* speed : {"1.5", "-2", "fast"}) {
        r = move(speed);
        EXPECT_EQ(400, r.nStatus) << speed;
        EXPECT_THAT(r.strBody, HasSubstr("ter:SettingsInvalid")) << speed;
    }
}

// ---- What the device says it offers ----

TEST_F(OnvifApplicationTest, GetServicesGivesCapabilitiesOnlyWhenAsked) {
    start();
    const struct {
        const char* include;
        bool capabilities;
    } kRows[] = {{"true", true}, {"1", true}, {"false", false}, {"0", false}, {nullptr, false}};
    for (const auto& row : kRows) {
        std::string inner =
            row.include ? std::string("<IncludeCapability>") + row.include + "</IncludeCapability>" : "";
        OnvifResponse r = call(in(kDevice, "GetServices", inner), "/onvif/device_service");
        ASSERT_EQ(200, r.nStatus) << r.strBody;
        EXPECT_THAT(r.strBody, HasSubstr("<tds:Namespace>http://www.onvif.org/ver20/imaging/wsdl</tds:Namespace>"));
        if (row.capabilities) {
            EXPECT_THAT(r.strBody, HasSubstr("<tds:Capabilities><timg:Capabilities")) << row.include;
        } else {
            EXPECT_THAT(r.strBody, Not(HasSubstr("<tds:Capabilities>"))) << (row.include ? row.include : "(none)");
        }
    }
}

TEST_F(OnvifApplicationTest, ImageStabilizationOfferedWhereTheChannelHasIt) {
    start();
    SensorCatalogue catalogue;
    ASSERT_TRUE(m_pController->getControls(catalogue));
    const bool has = findControl(catalogue, KEY_ANTI_SHAKE_SWITCH) != nullptr;
    OnvifResponse r = call(in(kImaging, "GetServiceCapabilities"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr(std::string("ImageStabilization=\"") + (has ? "true" : "false") + "\""));
}

TEST_F(OnvifApplicationTest, MoveOptionsSpanTheFocusRange) {
    start();
    SensorCatalogue catalogue;
    ASSERT_TRUE(m_pController->getControls(catalogue));
    const SensorControl* focus = findControl(catalogue, KEY_MF_POSITION);
    ASSERT_NE(nullptr, focus);
    ASSERT_TRUE(focus->bHasRange);
    ASSERT_LT(focus->nMin, focus->nMax);
    const std::string span = std::to_string(focus->nMax - focus->nMin);
    OnvifResponse r = call(in(kImaging, "GetMoveOptions", kSource));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr("<tt:Position><tt:Min>" + std::to_string(focus->nMin) + "</tt:Min><tt:Max>" +
                                     std::to_string(focus->nMax) + "</tt:Max></tt:Position>"));
    EXPECT_THAT(r.strBody,
                HasSubstr("<tt:Distance><tt:Min>-" + span + "</tt:Min><tt:Max>" + span + "</tt:Max></tt:Distance>"));
}

}  // namespace
