// The ONVIF adapter against a hostile or careless client: documents XML
// refuses, values outside XSD's lexical forms, Created times without a zone,
// and the replay window (replays refused, a polling client never locked out).
#include <gmock/gmock.h>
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
#include "OnvifChannelFixture.h"
#include "OnvifXml.h"
#include "SensorOnvif.h"
#include "Sha1.h"
#include "VideoStreamModule.h"
#include "WsSecurity.h"

namespace fs = std::filesystem;
using namespace sensoronvif;
using ::testing::HasSubstr;

namespace {

// ---- The reader ----

TEST(OnvifXmlHardening, RefusesWhatXmlExcludes) {
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } kCases[] = {
        {"plain", "<a>x</a>", true},
        {"two- and four-byte characters", "<a\xC3\xA9 b='\xF0\x9F\x98\x80'>\xE2\x82\xAC</a\xC3\xA9>", true},
        {"single dashes in a comment", "<!-- a - b --><a><!--x-y--></a>", true},
        {"xml bound to its own namespace", "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>", true},
        {"a NUL in text", std::string("<a>x\0y</a>", 10), false},
        {"a NUL in a name", std::string("<a\0b/>", 6), false},
        {"a NUL in an attribute", std::string("<a b='\0'/>", 10), false},
        {"a control character", "<a>\x01</a>", false},
        {"a lone continuation byte", "<a>\x80</a>", false},
        {"a truncated sequence", "<a>\xC3</a>", false},
        {"an overlong '/'", "<a>\xC0\xAF</a>", false},
        {"an overlong three-byte form", "<a>\xE0\x80\xAF</a>", false},
        {"an overlong three-byte U+0400", "<a>\xE0\x90\x80</a>", false},
        {"an overlong four-byte U+8000", "<a>\xF0\x88\x80\x80</a>", false},
        {"the smallest three- and four-byte forms", "<a>\xE0\xA0\x80\xF0\x90\x80\x80</a>", true},
        {"a surrogate", "<a>\xED\xA0\x80</a>", false},
        {"beyond U+10FFFF", "<a>\xF4\x90\x80\x80</a>", false},
        {"U+FFFE", "<a>\xEF\xBF\xBE</a>", false},
        {"invalid UTF-8 in a name", "<a\xFF/>", false},
        {"'--' in a comment", "<!-- a -- b --><a/>", false},
        {"'--' in a comment inside", "<a><!-- a -- b --></a>", false},
        {"a comment ending in '-'", "<a><!-- a ---></a>", false},
        {"xml re-bound", "<a xmlns:xml='urn:other'/>", false},
        {"another prefix for xml's namespace", "<a xmlns:x='http://www.w3.org/XML/1998/namespace'/>", false},
        {"xmlns declared", "<a xmlns:xmlns='urn:other'/>", false},
        {"a prefix for xmlns's namespace", "<a xmlns:x='http://www.w3.org/2000/xmlns/'/>", false},
    };
    for (const auto& c : kCases) {
        XmlLimits limits;
        XmlElement root;
        std::string detail;
        EXPECT_EQ(c.ok, readXml(c.text, limits, root, detail) == XML_OK) << c.name << ": " << detail;
    }
}

TEST(OnvifXmlHardening, CreatedTimesNameTheirZone) {
    time_t t = 0;
    for (const char* good : {"2027-01-02T08:00:00Z", "2027-01-02T09:00:00+01:00", "2027-01-02T08:00:59.999Z"})
        EXPECT_TRUE(parseDateTime(good, t)) << good;
    for (const char* bad :
         {"2027-01-02T08:00:00", "2027-01-02T08:00:00.5", "2027-01-02T08:00:60Z", "2027-01-02T23:59:60+00:00"})
        EXPECT_FALSE(parseDateTime(bad, t)) << bad;
}

// ---- The service on the sample channel ----

const char* const kHardeningPassword = "pass word";
const time_t kStart = 1798876800;  // 2027-01-02T08:00:00Z

std::string tokenHeader(
    const std::string& p_strNonce, const std::string& p_strCreated,
    const char* p_szSecurityNs = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd") {
    const std::string digest = base64Encode(sha1(p_strNonce + p_strCreated + kHardeningPassword));
    return std::string("<s:Header><Security s:mustUnderstand=\"1\" xmlns=\"") + p_szSecurityNs +
           "\"><UsernameToken><Username>admin</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest + "</Password><Nonce>" + base64Encode(p_strNonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           p_strCreated + "</Created></UsernameToken></Security></s:Header>";
}

std::string soapEnvelope(const std::string& p_strHeader, const std::string& p_strBody) {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
           p_strHeader + "<s:Body>" + p_strBody + "</s:Body></s:Envelope>";
}

const char* const kDeviceInformation = "<GetDeviceInformation xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>";

class OnvifHardeningTest : public testsupport::OnvifChannelTest {
protected:
    void SetUp() override {
        OnvifChannelTest::SetUp();
        if (HasFatalFailure()) return;
        OnvifSettings settings;
        settings.strServiceBase = "http://127.0.0.1:8080";
        settings.fnCheckCredentials = [](const std::string& user, const OnvifPasswordProof& proof) {
            return user == "admin" && onvifPasswordMatches(proof, kHardeningPassword);
        };
        m_pService.reset(new OnvifService(*m_pController, settings));
    }

    // The device clock at p_nNowMs milliseconds since 1970.
    OnvifResponse post(const std::string& p_strBody, long long p_nNowMs,
                       const char* p_szPath = "/onvif/device_service") {
        return handle(p_szPath, "application/soap+xml; charset=utf-8", p_strBody, static_cast<time_t>(p_nNowMs / 1000),
                      p_nNowMs);
    }
    OnvifResponse login(const std::string& p_strNonce, time_t p_nCreated, long long p_nNowMs,
                        const std::string& p_strBody = kDeviceInformation,
                        const char* p_szPath = "/onvif/device_service") {
        return post(soapEnvelope(tokenHeader(p_strNonce, testsupport::xsDateTime(p_nCreated)), p_strBody), p_nNowMs,
                    p_szPath);
    }
    int brightness() {
        int value = -1;
        EXPECT_TRUE(m_pController->getParameter(34, value));
        return value;
    }
};

const long long kStartMs = static_cast<long long>(kStart) * 1000;

TEST_F(OnvifHardeningTest, AnIdenticalTokenIsTakenAgainOnlyWithinTheSecond) {
    const struct {
        long long after;  // ms after the first use
        int status;
    } kCases[] = {{0, 200}, {500, 200}, {999, 200}, {1000, 400}, {1050, 400}, {1900, 400}, {60000, 400}};
    int n = 0;
    for (const auto& c : kCases) {
        const std::string nonce = "repeat-" + std::to_string(++n);
        // The first use at 0.7 s into a second: a whole-second clock would take it up to 2 s later.
        ASSERT_EQ(200, login(nonce, kStart, kStartMs + 700).nStatus);
        OnvifResponse again = login(nonce, kStart, kStartMs + 700 + c.after);
        EXPECT_EQ(c.status, again.nStatus) << c.after << " ms later";
        if (c.status != 200) {
            EXPECT_THAT(again.strBody, HasSubstr("the token was used before")) << c.after;
        }
    }
}

TEST_F(OnvifHardeningTest, APollingClientIsNeverRefusedAndNoReplayPasses) {
    // A VMS logging in 20 times a second for 10 minutes of the device clock.
    long long now = kStartMs;
    int refused = 0;
    std::string first;
    for (int i = 0; i < 20 * 600; ++i, now += 50) {
        const std::string nonce = "poll-" + std::to_string(i);
        OnvifResponse r = login(nonce, static_cast<time_t>(now / 1000), now);
        if (r.nStatus != 200) ++refused;
        if (i == 0) first = r.strBody;
    }
    EXPECT_EQ(0, refused) << first;
    // Every token of the last five minutes is still known: none passes again.
    int replayed = 0;
    for (int i = 20 * 300 + 20; i < 20 * 600; i += 97) {
        const long long sent = kStartMs + 50LL * i;
        replayed += login("poll-" + std::to_string(i), static_cast<time_t>(sent / 1000), now).nStatus == 200;
    }
    EXPECT_EQ(0, replayed);
    // An older one is refused by its Created time.
    EXPECT_THAT(login("poll-0", kStart, now).strBody, HasSubstr("minutes from the device clock"));
}

TEST_F(OnvifHardeningTest, ABurstOfLoginsIsTakenAndAFullWindowSaysSo) {
    // 4,200 fresh logins within one second: each taken.
    int refused = 0;
    for (int i = 0; i < 4200; ++i)
        refused += login("burst-" + std::to_string(i), kStart, kStartMs + i / 5).nStatus != 200;
    EXPECT_EQ(0, refused);
    // Past the bound of one user's logins in force: refused as too many, not as a replay.
    OnvifResponse r;
    for (size_t i = 4200; i <= ReplayWindow::kPairsPerUser && r.nStatus == 200; ++i)
        r = login("burst-" + std::to_string(i), kStart, kStartMs + 999);
    EXPECT_EQ(400, r.nStatus);
    EXPECT_THAT(r.strBody, HasSubstr("too many logins"));
    EXPECT_THAT(r.strBody, ::testing::Not(HasSubstr("used before")));
    // Once those Created times leave the window, logins are taken again.
    EXPECT_EQ(200, login("later", kStart + 301, kStartMs + 301000).nStatus);
}

TEST_F(OnvifHardeningTest, MustUnderstandOnASecurityBlockOfAnotherNamespaceIsNotUnderstood) {
    const std::string created = testsupport::xsDateTime(kStart);
    OnvifResponse other =
        post(soapEnvelope(tokenHeader("ns-1", created, "urn:example:not-wsse"), kDeviceInformation), kStartMs);
    EXPECT_EQ(500, other.nStatus);
    EXPECT_THAT(other.strBody, HasSubstr("env:MustUnderstand"));
    EXPECT_EQ(200, post(soapEnvelope(tokenHeader("ns-2", created), kDeviceInformation), kStartMs).nStatus);
}

TEST_F(OnvifHardeningTest, SettingsOutsideTheirXsdFormsAreRefused) {
    auto set = [&](const std::string& p_strBrightness, const std::string& p_strPersistence) {
        static int nonce = 0;
        std::string body =
            "<SetImagingSettings xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"><VideoSourceToken>"
            "VideoSource_1</VideoSourceToken><ImagingSettings><tt:Brightness>" +
            p_strBrightness + "</tt:Brightness></ImagingSettings>" + p_strPersistence + "</SetImagingSettings>";
        return login("set-" + std::to_string(++nonce), kStart, kStartMs, body, "/onvif/imaging_service");
    };
    const struct {
        const char* brightness;
        const char* persistence;
        int status;
        int applied;  // the brightness kept after, -1: as before, -2: not looked at (not persisted)
    } kCases[] = {
        {"61", "<ForcePersistence>maybe</ForcePersistence>", 400, -1},
        {"61", "<ForcePersistence>yes</ForcePersistence>", 400, -1},
        {"0x10", "", 400, -1},
        {"INF", "", 400, -1},
        {"1e", "", 400, -1},
        {".", "", 400, -1},
        {"+", "", 400, -1},
        {" 62 ", "<ForcePersistence> false </ForcePersistence>", 200, -2},
        {"6.3e1", "<ForcePersistence>0</ForcePersistence>", 200, -2},
        {" 6.3e1 ", "", 200, 63},
        {".64E+2", "<ForcePersistence>true</ForcePersistence>", 200, 64},
        // Below the smallest float: XSD maps it to zero.
        {"1e-400", "<ForcePersistence>1</ForcePersistence>", 200, 0},
    };
    for (const auto& c : kCases) {
        const int before = brightness();
        OnvifResponse r = set(c.brightness, c.persistence);
        EXPECT_EQ(c.status, r.nStatus) << c.brightness << " " << c.persistence << ": " << r.strBody;
        if (c.applied != -2) {
            EXPECT_EQ(c.applied < 0 ? before : c.applied, brightness()) << c.brightness << " " << c.persistence;
        }
        if (c.status != 200) {
            EXPECT_THAT(r.strBody, HasSubstr("ter:SettingsInvalid")) << c.brightness;
        }
    }
}

}  // namespace
