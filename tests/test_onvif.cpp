// The ONVIF Imaging adapter (onvif/): its digest and reader, and the service
// on the sample device's channel, driven with SOAP texts as a client sends them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "IspTrace.h"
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
using ::testing::Not;

namespace {

std::string hex(const std::string& p_strBytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : p_strBytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// ---- SHA-1, Base64, the digest ----

TEST(OnvifDigest, Sha1OfTheFipsVectors) {
    const struct {
        std::string input;
        const char* digest;
    } kVectors[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& v : kVectors) EXPECT_EQ(v.digest, hex(sha1(v.input))) << v.input.substr(0, 20);
}

TEST(OnvifDigest, Base64BothWaysAndRefusals) {
    const std::pair<const char*, const char*> kRfc4648[] = {{"", ""},
                                                            {"f", "Zg=="},
                                                            {"fo", "Zm8="},
                                                            {"foo", "Zm9v"},
                                                            {"foob", "Zm9vYg=="},
                                                            {"fooba", "Zm9vYmE="},
                                                            {"foobar", "Zm9vYmFy"}};
    for (const auto& v : kRfc4648) {
        EXPECT_EQ(v.second, base64Encode(v.first));
        std::string back;
        EXPECT_TRUE(base64Decode(v.second, back));
        EXPECT_EQ(v.first, back);
    }
    for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "=m9v", "Zm=v"}) {
        std::string out;
        EXPECT_FALSE(base64Decode(bad, out)) << bad;
    }
}

TEST(OnvifDigest, PasswordDigestOfAKnownTokenAndOfOthers) {
    OnvifPasswordProof proof;
    proof.bDigest = true;
    ASSERT_TRUE(base64Decode("LKqI6G/AikKCQrN0zqZFlg==", proof.strNonce));
    proof.strCreated = "2010-09-16T07:50:45Z";
    proof.strValue = "tuOSpGlFlIXsozq4HFNeeGeFLEI=";
    EXPECT_TRUE(onvifPasswordMatches(proof, "userpassword"));
    EXPECT_FALSE(onvifPasswordMatches(proof, "userpassworD"));
    proof.strCreated = "2010-09-16T07:50:46Z";
    EXPECT_FALSE(onvifPasswordMatches(proof, "userpassword"));
    OnvifPasswordProof text;
    text.strValue = "secret";
    EXPECT_TRUE(onvifPasswordMatches(text, "secret"));
    EXPECT_FALSE(onvifPasswordMatches(text, "secret2"));
}

TEST(OnvifDigest, CreatedTimesAndTheReplayWindow) {
    time_t t = 0;
    ASSERT_TRUE(parseDateTime("2010-09-16T07:50:45Z", t));
    EXPECT_EQ(1284623445, t);
    ASSERT_TRUE(parseDateTime("2010-09-16T09:50:45.125+02:00", t));
    EXPECT_EQ(1284623445, t);
    for (const char* bad : {"2010-09-16", "2010-13-16T07:50:45Z", "2010-09-16T07:50:45Zjunk", "yesterday"})
        EXPECT_FALSE(parseDateTime(bad, t)) << bad;

    // Created times (s) and the clock (ms) of a window of 300 s holding 3 triples a user.
    ReplayWindow window(300, 3);
    const long long ms = 1000000LL * 1000;
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("u", "n1", "c1", 1000000, ms));
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("u", "n1", "c1", 1000000, ms + 999));   // within the second
    EXPECT_EQ(ReplayVerdict::REPLAYED, window.admit("u", "n1", "c1", 1000000, ms + 1000));  // and later: a replay
    EXPECT_EQ(ReplayVerdict::REPLAYED, window.admit("u", "n1", "c1", 1000000, ms + 100000));
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("u", "n1", "c2", 1000000, ms + 100000));  // another created
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("u", "n2", "c1", 1000100, ms + 100000));
    EXPECT_EQ(ReplayVerdict::FULL, window.admit("u", "n3", "c3", 1000100, ms + 100000));  // full of triples in force
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("v", "n3", "c3", 1000100, ms + 100000));  // another user's own
    // Created 1000000 leaves the window at clock 1000301: its two triples go, the one of 1000100 stays.
    EXPECT_EQ(ReplayVerdict::FULL, window.admit("u", "n4", "c4", 1000200, ms + 300000));
    EXPECT_EQ(ReplayVerdict::ADMITTED, window.admit("u", "n4", "c4", 1000200, ms + 301000));
    EXPECT_EQ(ReplayVerdict::REPLAYED, window.admit("u", "n2", "c1", 1000100, ms + 301000));
    EXPECT_EQ(3u, window.size());
}

// ---- The reader ----

TEST(OnvifXmlReader, ReadsNamespacesAndRefusesWhatItMust) {
    XmlLimits limits;
    XmlElement root;
    std::string detail;
    ASSERT_EQ(XML_OK, readXml("<?xml version=\"1.0\"?><!-- c --><a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\" k='v&amp;w'>"
                              "<c>x&lt;&#65;<![CDATA[<y>]]></c><a:e/></a:r>",
                              limits, root, detail))
        << detail;
    EXPECT_EQ("urn:a", root.strNs);
    EXPECT_EQ("r", root.strName);
    ASSERT_NE(nullptr, root.attribute("k"));
    EXPECT_EQ("v&w", root.attribute("k")->strValue);
    ASSERT_NE(nullptr, root.child("c", "urn:d"));
    EXPECT_EQ("x<A<y>", root.child("c")->strText);
    EXPECT_NE(nullptr, root.child("e", "urn:a"));
    // Escaped text reads back as it was, blanks other than the space included.
    ASSERT_EQ(XML_OK, readXml("<a v=\"" + xmlEscape("1\t2\n<&>'\"") + "\"/>", limits, root, detail));
    EXPECT_EQ("1\t2\n<&>'\"", root.attribute("v")->strValue);

    std::string deep;
    for (int i = 0; i < 30; ++i) deep += "<a>";
    for (int i = 0; i < 30; ++i) deep += "</a>";
    std::string attributes = "<a";
    for (int i = 0; i < 40; ++i) attributes += " x" + std::to_string(i) + "=\"1\"";
    attributes += "/>";
    const struct {
        std::string text;
        XmlResult result;
    } kCases[] = {
        {"", XML_EMPTY},
        {"not xml", XML_MALFORMED},
        {"<a><b></a>", XML_MALFORMED},
        {"<a><b>", XML_TRUNCATED},
        {"<a x=\"1", XML_TRUNCATED},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", XML_DOCTYPE},
        {"<a><!DOCTYPE a></a>", XML_DOCTYPE},
        {"<a>&e;</a>", XML_MALFORMED},
        {"<p:a/>", XML_MALFORMED},
        {"<a x='1' x='2'/>", XML_MALFORMED},
        {"<a xmlns:p='urn:p' p:x:y='1'/>", XML_MALFORMED},  // a name with two colons
        {"<a/><b/>", XML_MALFORMED},
        {"<a>&#0;</a>", XML_MALFORMED},
        {deep, XML_TOO_DEEP},
        {attributes, XML_TOO_LARGE},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.result, readXml(c.text, limits, root, detail)) << c.text.substr(0, 40);
}

// ---- WS-Discovery ----

TEST(OnvifDiscovery, ProbesThisDeviceAnswersAndOthersNot) {
    auto probe = [](const std::string& p_strTypes, const std::string& p_strElement = "d:Probe") {
        return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
               "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
               "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header><a:MessageID>uuid:probe-1</a:MessageID>"
               "</s:Header><s:Body><" +
               p_strElement + ">" + p_strTypes + "</" + p_strElement + "></s:Body></s:Envelope>";
    };
    const struct {
        const char* name;
        std::string message;
        bool answered;
    } kCases[] = {
        {"a probe for a video transmitter", probe("<d:Types>dn:NetworkVideoTransmitter</d:Types>"), true},
        {"a probe for any type", probe(""), true},
        {"a probe for printers", probe("<d:Types>p:Printer</d:Types>"), false},
        {"not a probe", probe("", "d:Resolve"), false},
        {"a DOCTYPE", "<!DOCTYPE e>" + probe(""), false},
        {"not XML", "probe", false},
    };
    for (const auto& c : kCases) {
        std::string answer;
        OnvifSettings settings;
        settings.strModel = "bench camera";
        EXPECT_EQ(c.answered, onvifAnswerProbe(c.message, "http://127.0.0.1:8080/onvif/device_service",
                                               "urn:uuid:device", onvifScopes(settings), "urn:uuid:answer", answer))
            << c.name;
        if (!c.answered) continue;
        EXPECT_THAT(answer, HasSubstr("<a:RelatesTo>uuid:probe-1</a:RelatesTo>")) << c.name;
        EXPECT_THAT(answer, HasSubstr("<d:XAddrs>http://127.0.0.1:8080/onvif/device_service</d:XAddrs>")) << c.name;
        EXPECT_THAT(answer, HasSubstr("<a:Address>urn:uuid:device</a:Address>")) << c.name;
        EXPECT_THAT(answer, HasSubstr(" onvif://www.onvif.org/name/bench%20camera ")) << c.name;
    }
}

// ---- The service on the sample channel ----

const char* const kUser = "admin";
const char* const kPassword = "pass word";
const time_t kNow = 1798876800;  // 2027-01-02T08:00:00Z

// A UsernameToken header as clients send it.
std::string securityHeader(const std::string& p_strPassword, const std::string& p_strNonce, time_t p_nCreated,
                           bool p_bDigest = true) {
    std::string created = testsupport::xsDateTime(p_nCreated);
    std::string password = p_bDigest ? base64Encode(sha1(p_strNonce + created + p_strPassword)) : p_strPassword;
    const char* type = p_bDigest ? "PasswordDigest" : "PasswordText";
    return "<s:Header><Security s:mustUnderstand=\"1\" "
           "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<UsernameToken><Username>admin</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#" +
           std::string(type) + "\">" + password + "</Password><Nonce>" + base64Encode(p_strNonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           created + "</Created></UsernameToken></Security></s:Header>";
}

std::string envelope(const std::string& p_strHeader, const std::string& p_strBody) {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
           p_strHeader + "<s:Body>" + p_strBody + "</s:Body></s:Envelope>";
}

std::string imaging(const std::string& p_strOperation, const std::string& p_strInner = "") {
    return "<" + p_strOperation + " xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\">" + p_strInner + "</" +
           p_strOperation + ">";
}

std::string setRequest(const std::string& p_strSettings, const std::string& p_strToken = "VideoSource_1",
                       const std::string& p_strTail = "") {
    return imaging("SetImagingSettings", "<VideoSourceToken>" + p_strToken + "</VideoSourceToken><ImagingSettings>" +
                                             p_strSettings + "</ImagingSettings>" + p_strTail);
}

class OnvifServiceTest : public testsupport::OnvifChannelTest {
protected:
    void SetUp() override {
        OnvifChannelTest::SetUp();
        if (HasFatalFailure()) return;
        OnvifSettings settings;
        settings.strServiceBase = "http://127.0.0.1:8080";
        settings.fnCheckCredentials = [](const std::string& user, const OnvifPasswordProof& proof) {
            return user == kUser && onvifPasswordMatches(proof, kPassword);
        };
        m_pService.reset(new OnvifService(*m_pController, settings));
        host::clearTrace();
    }

    OnvifResponse post(const std::string& p_strBody, const std::string& p_strPath = "/onvif/imaging_service",
                       const std::string& p_strType = "application/soap+xml; charset=utf-8", time_t p_nNow = kNow) {
        return handle(p_strPath, p_strType, p_strBody, p_nNow);
    }
    // A request with a fresh, good token.
    OnvifResponse call(const std::string& p_strOperation) {
        return post(
            envelope(securityHeader(kPassword, "nonce-" + std::to_string(++m_nNonce), kNow - 2), p_strOperation));
    }
    int current(u32 p_nKey) {
        int value = -1;
        EXPECT_TRUE(m_pController->getParameter(static_cast<int>(p_nKey), value));
        return value;
    }
};

TEST_F(OnvifServiceTest, LoginIsAskedWhereItMustBe) {
    const struct {
        const char* name;
        std::string header;
        int status;
        time_t now = kNow;
    } kCases[] = {
        {"good token", securityHeader(kPassword, "n-good", kNow - 1), 200},
        {"no token", "", 400},
        {"wrong password", securityHeader("guess", "n-wrong", kNow), 400},
        {"created 6 minutes ago", securityHeader(kPassword, "n-stale", kNow - 360), 400},
        {"created 6 minutes ahead", securityHeader(kPassword, "n-ahead", kNow + 360), 400},
        {"password in the clear", securityHeader(kPassword, "n-text", kNow, false), 400},
        {"replayed token", securityHeader(kPassword, "n-good", kNow - 1), 400, kNow + 2},
        {"same nonce, new created", securityHeader(kPassword, "n-good", kNow), 200},
    };
    std::string get = imaging("GetImagingSettings", "<VideoSourceToken>VideoSource_1</VideoSourceToken>");
    for (const auto& c : kCases) {
        OnvifResponse r = post(envelope(c.header, get), "/onvif/imaging_service", "application/soap+xml", c.now);
        EXPECT_EQ(c.status, r.nStatus) << c.name;
        EXPECT_THAT(r.strBody, testing::AnyOf(HasSubstr("ImagingSettings>"), HasSubstr("ter:NotAuthorized"))) << c.name;
        if (c.status != 200) {
            EXPECT_THAT(r.strBody, HasSubstr("ter:NotAuthorized")) << c.name;
        }
    }
    // These need no login.
    for (const char* open : {"<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>",
                             "<GetServices xmlns=\"http://www.onvif.org/ver10/device/wsdl\"><IncludeCapability>true"
                             "</IncludeCapability></GetServices>",
                             "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>",
                             "<GetHostname xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>",
                             "<GetServiceCapabilities xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\"/>"}) {
        OnvifResponse r = post(envelope("", open), "/onvif/device_service");
        EXPECT_EQ(200, r.nStatus) << open << r.strBody;
    }
    EXPECT_THAT(post(envelope("", "<GetServices xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>")).strBody,
                HasSubstr("<tds:XAddr>http://127.0.0.1:8080/onvif/imaging_service</tds:XAddr>"));
    EXPECT_THAT(post(envelope("", "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>")).strBody,
                HasSubstr("<tt:Time><tt:Hour>8</tt:Hour><tt:Minute>0</tt:Minute><tt:Second>0</tt:Second>"));
}

TEST_F(OnvifServiceTest, SettingsAndOptionsComeFromTheCatalogue) {
    OnvifResponse r = call(imaging("GetImagingSettings", "<VideoSourceToken>VideoSource_1</VideoSourceToken>"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    for (const char* part :
         {"<tt:Brightness>50</tt:Brightness>", "<tt:Sharpness>60</tt:Sharpness>",
          "<tt:BacklightCompensation><tt:Mode>OFF</tt:Mode><tt:Level>50</tt:Level></tt:BacklightCompensation>",
          "<tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:MaxExposureTime>20000</tt:MaxExposureTime><tt:MaxGain>60</"
          "tt:MaxGain>"
          "<tt:ExposureTime>16666.7</tt:ExposureTime><tt:Gain>30</tt:Gain></tt:Exposure>",
          "<tt:Focus><tt:AutoFocusMode>AUTO</tt:AutoFocusMode><tt:DefaultSpeed>1</tt:DefaultSpeed>"
          "<tt:NearLimit>0.5</tt:NearLimit></tt:Focus>",
          "<tt:IrCutFilter>AUTO</tt:IrCutFilter>", "<tt:WhiteBalance><tt:Mode>AUTO</tt:Mode><tt:CrGain>50</tt:CrGain>",
          "<tt:IrCutFilterAutoAdjustment><tt:BoundaryType>ToOn</tt:BoundaryType><tt:BoundaryOffset>0.2</"
          "tt:BoundaryOffset>"
          "<tt:ResponseTime>PT5S</tt:ResponseTime></tt:IrCutFilterAutoAdjustment>",
          "<tt:NoiseReduction><tt:Level>0.5</tt:Level></tt:NoiseReduction>"})
        EXPECT_THAT(r.strBody, HasSubstr(part));

    r = call(imaging("GetOptions", "<VideoSourceToken>VideoSource_1</VideoSourceToken>"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    for (const char* part :
         {"<tt:Brightness><tt:Min>0</tt:Min><tt:Max>100</tt:Max></tt:Brightness>",
          "<tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Mode>MANUAL</tt:Mode>"
          "<tt:MaxExposureTime><tt:Min>2000</tt:Min><tt:Max>40000</tt:Max></tt:MaxExposureTime>",
          "<tt:ExposureTime><tt:Min>500</tt:Min><tt:Max>40000</tt:Max></tt:ExposureTime>",
          "<tt:IrCutFilterModes>AUTO</tt:IrCutFilterModes><tt:IrCutFilterModes>ON</tt:IrCutFilterModes>"
          "<tt:IrCutFilterModes>OFF</tt:IrCutFilterModes>",
          "<tt:WideDynamicRange><tt:Mode>OFF</tt:Mode><tt:Mode>ON</tt:Mode>",
          "<tt:NearLimit><tt:Min>0.1</tt:Min><tt:Max>1.5</tt:Max></tt:NearLimit>",
          "<tt:ResponseTimeRange><tt:Min>PT1S</tt:Min><tt:Max>PT60S</tt:Max></tt:ResponseTimeRange>"})
        EXPECT_THAT(r.strBody, HasSubstr(part));
    EXPECT_THAT(r.strBody, Not(HasSubstr("FarLimit")));  // no key for it
}

TEST_F(OnvifServiceTest, SetAppliesSavesAndSendsOnlyWhatChanged) {
    const struct {
        const char* name;
        std::string settings;
        std::vector<testsupport::Pair> sent;  // ISP sets
        std::vector<std::pair<u32, int>> held;
    } kRows[] = {
        {"brightness", "<tt:Brightness>60</tt:Brightness>", {{34, 60}}, {{34, 60}}},
        {"values in force", "<tt:Brightness>60</tt:Brightness><tt:Contrast>50</tt:Contrast>", {}, {{34, 60}}},
        {"exposure time snapped to 1/30",
         "<tt:Exposure><tt:ExposureTime>36000</tt:ExposureTime></tt:Exposure>",
         {{50, 2}},
         {{50, 2}}},
        {"manual exposure",
         "<tt:Exposure><tt:Mode>MANUAL</tt:Mode><tt:Gain>40</tt:Gain></tt:Exposure>",
         {{16, 1}, {66, 40}},
         {{16, 1}, {66, 40}}},
        {"ir cut filter on (day)", "<tt:IrCutFilter>ON</tt:IrCutFilter>", {{144, 1}}, {{144, 1}}},
        {"near limit 1 m", "<tt:Focus><tt:NearLimit>0.9</tt:NearLimit></tt:Focus>", {{1537, 3}}, {{1537, 3}}},
        {"defogging",
         "<tt:Extension><tt:Extension><tt:Extension><tt:Defogging><tt:Mode>ON</tt:Mode>"
         "<tt:Level>0.25</tt:Level></tt:Defogging></tt:Extension></tt:Extension></tt:Extension>",
         {{2400, 1}, {2401, 25}},
         {{2400, 1}, {2401, 25}}},
    };
    for (const auto& row : kRows) {
        host::clearTrace();
        OnvifResponse r = call(setRequest(row.settings));
        EXPECT_EQ(200, r.nStatus) << row.name << ": " << r.strBody;
        std::vector<testsupport::Pair> sent;
        for (const auto& p : testsupport::ispSets()) sent.push_back(p);
        EXPECT_EQ(row.sent, sent) << row.name;
        for (const auto& h : row.held) EXPECT_EQ(h.second, current(h.first)) << row.name << " key " << h.first;
    }
    // Saved: a channel started again from the scheme files holds the values.
    m_pController->uinit();
    ASSERT_TRUE(m_pController->init(m_listModules.front()));
    EXPECT_EQ(60, current(34));
    EXPECT_EQ(25, current(2401));

    // ForcePersistence false: applied and recorded in the current scheme (a
    // Get reports it), not saved: a restart drops it.
    host::clearTrace();
    OnvifResponse r = call(
        setRequest("<tt:Brightness>70</tt:Brightness>", "VideoSource_1", "<ForcePersistence>false</ForcePersistence>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_EQ((std::vector<testsupport::Pair>{{34, 70}}), testsupport::ispSets());
    EXPECT_EQ(70, current(34));
    m_pController->uinit();
    ASSERT_TRUE(m_pController->init(m_listModules.front()));
    EXPECT_EQ(60, current(34));
}

TEST_F(OnvifServiceTest, RefusedSetsApplyNothing) {
    const struct {
        const char* name;
        std::string request;
        const char* fault;
    } kRows[] = {
        {"over the range", setRequest("<tt:Brightness>101</tt:Brightness>"), "ter:SettingsInvalid"},
        {"not a number", setRequest("<tt:Brightness>bright</tt:Brightness>"), "ter:SettingsInvalid"},
        {"one good, one bad", setRequest("<tt:Brightness>60</tt:Brightness><tt:Contrast>-1</tt:Contrast>"),
         "ter:SettingsInvalid"},
        {"mode not offered", setRequest("<tt:WideDynamicRange><tt:Mode>AUTO</tt:Mode></tt:WideDynamicRange>"),
         "ter:SettingsInvalid"},
        {"field without a key", setRequest("<tt:Focus><tt:FarLimit>5</tt:FarLimit></tt:Focus>"), "ter:SettingsInvalid"},
        {"exposure time beyond the menu",
         setRequest("<tt:Exposure><tt:ExposureTime>100000</tt:ExposureTime></tt:Exposure>"), "ter:SettingsInvalid"},
        {"unknown source", setRequest("<tt:Brightness>60</tt:Brightness>", "VideoSource_9"), "ter:NoSource"},
    };
    for (const auto& row : kRows) {
        host::clearTrace();
        OnvifResponse r = call(row.request);
        EXPECT_EQ(400, r.nStatus) << row.name;
        EXPECT_THAT(r.strBody, HasSubstr(row.fault)) << row.name;
        EXPECT_TRUE(testsupport::ispSets().empty()) << row.name;
        EXPECT_EQ(50, current(34)) << row.name;
    }
}

TEST_F(OnvifServiceTest, BadInputGetsItsFault) {
    std::string deep = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>";
    for (int i = 0; i < 40; ++i) deep += "<x>";
    const std::string good = envelope("", "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>");
    const struct {
        const char* name;
        std::string body;
        std::string type;
        std::string path;
        int status;
        const char* code;
    } kRows[] = {
        {"not XML", "hello", "application/soap+xml", "/onvif/device_service", 400, "ter:WellFormed"},
        {"cut off", good.substr(0, good.size() / 2), "application/soap+xml", "/onvif/device_service", 400,
         "ter:WellFormed"},
        {"DOCTYPE", "<!DOCTYPE e [<!ENTITY x \"y\">]>" + good, "application/soap+xml", "/onvif/device_service", 400,
         "DOCTYPE"},
        {"too deep", deep, "application/soap+xml", "/onvif/device_service", 400, "nested deeper"},
        {"too large", good + std::string(kOnvifMaxBodyBytes, ' '), "application/soap+xml", "/onvif/device_service", 413,
         "env:Sender"},
        {"SOAP 1.1", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>",
         "text/xml", "/onvif/device_service", 500, "env:VersionMismatch"},
        {"no Body", "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"/>", "application/soap+xml",
         "/onvif/device_service", 400, "no Body"},
        {"header block not understood",
         envelope("<s:Header><x:Route xmlns:x=\"urn:x\" s:mustUnderstand=\"true\"/></s:Header>",
                  "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"),
         "application/soap+xml", "/onvif/device_service", 500, "env:MustUnderstand"},
        {"unknown operation", envelope("", "<Reboot xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"),
         "application/soap+xml", "/onvif/device_service", 500, "ter:ActionNotSupported"},
        {"not SOAP's type", good, "application/json", "/onvif/device_service", 415, "application/soap+xml"},
        {"other path", good, "application/soap+xml", "/onvif/ptz_service", 404, "no ONVIF service"},
    };
    for (const auto& row : kRows) {
        OnvifResponse r = post(row.body, row.path, row.type);
        EXPECT_EQ(row.status, r.nStatus) << row.name;
        EXPECT_THAT(r.strBody, HasSubstr("<env:Fault>")) << row.name;
        EXPECT_THAT(r.strBody, HasSubstr(row.code)) << row.name << ": " << r.strBody;
        EXPECT_TRUE(testsupport::ispSets().empty()) << row.name;
    }
    EXPECT_EQ(200, post(good, "/onvif/device_service").nStatus);  // still serving
}

TEST_F(OnvifServiceTest, PresetsAreTheSchemes) {
    OnvifResponse r = call(imaging("GetPresets", "<VideoSourceToken>VideoSource_1</VideoSourceToken>"));
    ASSERT_EQ(200, r.nStatus) << r.strBody;
    int schemes = 0;
    for (size_t at = r.strBody.find("<timg:Preset "); at != std::string::npos;
         at = r.strBody.find("<timg:Preset ", at + 1))
        ++schemes;
    EXPECT_EQ(4, schemes);
    r = call(imaging("SetCurrentPreset",
                     "<VideoSourceToken>VideoSource_1</VideoSourceToken><PresetToken>Scheme_2</PresetToken>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    int scheme = -1;
    ASSERT_TRUE(m_pController->getParamScheme(scheme));
    EXPECT_EQ(2, scheme);
    EXPECT_THAT(call(imaging("GetCurrentPreset", "<VideoSourceToken>VideoSource_1</VideoSourceToken>")).strBody,
                HasSubstr("token=\"Scheme_2\""));
    r = call(imaging("SetCurrentPreset",
                     "<VideoSourceToken>VideoSource_1</VideoSourceToken><PresetToken>Scheme_9</PresetToken>"));
    EXPECT_EQ(400, r.nStatus);
    EXPECT_THAT(r.strBody, HasSubstr("ter:NoImagingPreset"));
}

TEST_F(OnvifServiceTest, FocusMovesOnTheLens) {
    OnvifResponse r = call(imaging("Move",
                                   "<VideoSourceToken>VideoSource_1</VideoSourceToken><Focus><Absolute>"
                                   "<Position>1200</Position></Absolute></Focus>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    r = call(imaging("GetStatus", "<VideoSourceToken>VideoSource_1</VideoSourceToken>"));
    EXPECT_THAT(r.strBody, HasSubstr("<tt:MoveStatus>IDLE</tt:MoveStatus>"));
    r = call(imaging("Move",
                     "<VideoSourceToken>VideoSource_1</VideoSourceToken><Focus><Absolute>"
                     "<Position>20000</Position></Absolute></Focus>"));
    EXPECT_EQ(400, r.nStatus);
    EXPECT_EQ(200, call(imaging("Stop", "<VideoSourceToken>VideoSource_1</VideoSourceToken>")).nStatus);
}

}  // namespace
