// The ONVIF adapter's rules, each stated in general: which operations need a
// login, what makes a token, the xs:dateTime reading, the reader's refusals,
// faults that quote request text, WS-Discovery's matching and announcements,
// and the operations' bounds (presets, focus, the ISP's answers), on the
// sample device's channel. The concurrent logins run in the TSan stage too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <thread>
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

const char* const kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char* const kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char* const kTokenProfile = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#";

// ---- xs:dateTime ----

TEST(OnvifDateTime, EveryMonthAndTheLeapDays) {
    // The first and last day of every month of 2027 (no leap year) and of 2028 (a leap year).
    const int kDays2027[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    time_t expected = 1798761600;  // 2027-01-01T00:00:00Z
    for (int year : {2027, 2028}) {
        for (int month = 1; month <= 12; ++month) {
            int days = kDays2027[month - 1] + (year == 2028 && month == 2 ? 1 : 0);
            char first[32], last[32];
            snprintf(first, sizeof first, "%04d-%02d-01T00:00:00Z", year, month);
            snprintf(last, sizeof last, "%04d-%02d-%02dT23:59:59Z", year, month, days);
            time_t t = 0;
            ASSERT_TRUE(parseDateTime(first, t)) << first;
            EXPECT_EQ(expected, t) << first;
            ASSERT_TRUE(parseDateTime(last, t)) << last;
            EXPECT_EQ(expected + days * 86400L - 1, t) << last;
            char past[32];
            snprintf(past, sizeof past, "%04d-%02d-%02dT00:00:00Z", year, month, days + 1);
            EXPECT_FALSE(parseDateTime(past, t)) << past << " is not a day";
            expected += days * 86400L;
        }
    }
    const struct {
        const char* text;
        time_t epoch;  // -1: not an xs:dateTime
    } kRows[] = {
        {"2027-02-15T12:00:00Z", 1802692800},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2100-02-29T00:00:00Z", -1},
        {"1900-02-29T00:00:00Z", -1},
        {"2027-02-29T00:00:00Z", -1},
        {"2027-02-31T00:00:00Z", -1},
        {"2027-04-31T00:00:00Z", -1},
        {"2027-00-10T00:00:00Z", -1},
        {"2027-03-01T00:30:00+01:00", 1803857400},
        {"2027-02-28T22:30:00-01:00", 1803857400},
    };
    for (const auto& row : kRows) {
        time_t t = 0;
        EXPECT_EQ(row.epoch >= 0, parseDateTime(row.text, t)) << row.text;
        if (row.epoch >= 0) {
            EXPECT_EQ(row.epoch, t) << row.text;
        }
    }
}

// ---- The reader ----

TEST(OnvifXmlRules, RefusesWhatXmlExcludes) {
    const struct {
        const char* name;
        std::string text;
        XmlResult result;
    } kRows[] = {
        {"a prefix declared on an element", "<r><a xmlns:p=\"urn:p\"><p:x/></a></r>", XML_OK},
        {"a prefix used on the sibling of its element", "<r><a xmlns:p=\"urn:p\"/><p:b/></r>", XML_MALFORMED},
        {"a prefix used after its element closed", "<r><a xmlns:p=\"urn:p\"></a><b p:x=\"1\"/></r>", XML_MALFORMED},
        {"an entity declaration before the root", "<!ENTITY x 'y'><a/>", XML_MALFORMED},
        {"an element declaration inside an element", "<a><!ELEMENT a ANY></a>", XML_MALFORMED},
        {"an attribute list declaration inside an element", "<a><!ATTLIST a b CDATA #IMPLIED></a>", XML_MALFORMED},
        {"a reference to character 1", "<a>&#1;</a>", XML_MALFORMED},
        {"a reference to character 0x1F", "<a>&#x1F;</a>", XML_MALFORMED},
        {"a reference to a surrogate", "<a>&#xD800;</a>", XML_MALFORMED},
        {"references to tab, line feed and return", "<a>&#9;&#xA;&#13;</a>", XML_OK},
        {"a vertical tab in text", "<a>x\x0By</a>", XML_MALFORMED},
        {"a form feed in an attribute", "<a b=\"\x0C\"/>", XML_MALFORMED},
        {"a prefix bound to no namespace", "<a xmlns:p=\"\"/>", XML_MALFORMED},
    };
    for (const auto& row : kRows) {
        XmlElement root;
        std::string detail;
        EXPECT_EQ(row.result, readXml(row.text, XmlLimits(), root, detail)) << row.name << ": " << detail;
    }
}

TEST(OnvifXmlRules, TheDepthBoundOnBothSides) {
    for (int bound : {2, 5, kOnvifMaxDepth}) {
        auto nested = [](int p_nDepth) {
            std::string text;
            for (int i = 0; i < p_nDepth; ++i) text += "<e>";
            for (int i = 0; i < p_nDepth; ++i) text += "</e>";
            return text;
        };
        XmlLimits limits;
        limits.nMaxDepth = bound;
        XmlElement root;
        std::string detail;
        EXPECT_EQ(XML_OK, readXml(nested(bound), limits, root, detail)) << bound << ": " << detail;
        EXPECT_EQ(XML_TOO_DEEP, readXml(nested(bound + 1), limits, root, detail)) << bound;
    }
}

// ---- WS-Discovery ----

std::string probe(const std::string& p_strBody, const std::string& p_strDeclarations = "") {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"" +
           p_strDeclarations + "><s:Header><a:MessageID>uuid:probe-2</a:MessageID></s:Header><s:Body><d:Probe>" +
           p_strBody + "</d:Probe></s:Body></s:Envelope>";
}

TEST(OnvifDiscoveryRules, TypesByQualifiedNameAndScopesByTheirRule) {
    const std::string dn = " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"";
    const std::string tds = " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";
    const std::string rfc3986 = " MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986\"";
    const std::string rfc2396 = " MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc2396\"";
    const std::string strcmp0 = " MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\"";
    auto scopes = [](const std::string& p_strMatchBy, const std::string& p_strScopes) {
        return "<d:Scopes" + p_strMatchBy + ">" + p_strScopes + "</d:Scopes>";
    };
    const struct {
        const char* name;
        std::string message;
        bool answered;
    } kRows[] = {
        {"the device type alone", probe("<d:Types>tds:Device</d:Types>", tds), true},
        {"the transmitter type alone", probe("<d:Types>dn:NetworkVideoTransmitter</d:Types>", dn), true},
        {"both types", probe("<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>", dn + tds), true},
        {"a type's prefix declared on Types",
         probe("<d:Types xmlns:q=\"http://www.onvif.org/ver10/device/wsdl\">q:Device</d:Types>"), true},
        {"a type in the default namespace",
         probe("<d:Types xmlns=\"http://www.onvif.org/ver10/network/wsdl\">NetworkVideoTransmitter</d:Types>"), true},
        {"the local name in another namespace",
         probe("<d:Types xmlns:x=\"urn:example:other\">x:NetworkVideoTransmitter</d:Types>"), false},
        {"the device type in the network namespace", probe("<d:Types>dn:Device</d:Types>", dn), false},
        {"an undeclared prefix", probe("<d:Types>zz:Device</d:Types>"), false},
        {"a type without a namespace", probe("<d:Types>Device</d:Types>"), false},
        {"one of ours and another", probe("<d:Types>tds:Device dn:Printer</d:Types>", dn + tds), false},
        {"no scopes", probe(scopes("", "")), true},
        {"a scope of ours, no MatchBy", probe(scopes("", "onvif://www.onvif.org/type/video_encoder")), true},
        {"two scopes of ours",
         probe(scopes("", "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/bench%20camera")), true},
        {"a scope we lack", probe(scopes("", "onvif://www.onvif.org/location/city/nowhere")), false},
        {"one of ours and one we lack",
         probe(scopes("", "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/location/x")), false},
        {"leading segments, RFC 3986", probe(scopes(rfc3986, "onvif://www.onvif.org/type")), true},
        {"leading segments, RFC 2396", probe(scopes(rfc2396, "onvif://www.onvif.org/type")), true},
        {"leading segments with a trailing slash", probe(scopes("", "onvif://www.onvif.org/type/")), true},
        {"scheme and authority in any case", probe(scopes("", "ONVIF://WWW.Onvif.ORG/type/video_encoder")), true},
        {"the path in another case", probe(scopes("", "onvif://www.onvif.org/Type/video_encoder")), false},
        {"a part of a segment", probe(scopes("", "onvif://www.onvif.org/type/video")), false},
        {"another authority", probe(scopes("", "onvif://www.example.org/type/video_encoder")), false},
        {"a longer path than ours", probe(scopes("", "onvif://www.onvif.org/type/video_encoder/h264")), false},
        {"a dot segment", probe(scopes("", "onvif://www.onvif.org/type/../type")), false},
        {"the whole scope by strcmp0", probe(scopes(strcmp0, "onvif://www.onvif.org/type/video_encoder")), true},
        {"leading segments by strcmp0", probe(scopes(strcmp0, "onvif://www.onvif.org/type")), false},
        {"a rule the device lacks", probe(scopes(" MatchBy=\"urn:example:rule\"", "onvif://www.onvif.org/type")),
         false},
        {"a rule the device lacks, no scopes", probe(scopes(" MatchBy=\"urn:example:rule\"", "")), false},
    };
    OnvifSettings settings;
    settings.strModel = "bench camera";
    for (const auto& row : kRows) {
        std::string answer;
        EXPECT_EQ(row.answered, onvifAnswerProbe(row.message, "http://127.0.0.1:8080/onvif/device_service",
                                                 "urn:uuid:device", onvifScopes(settings), "urn:uuid:answer", answer))
            << row.name;
        if (row.answered) {
            EXPECT_THAT(answer, HasSubstr("<a:RelatesTo>uuid:probe-2</a:RelatesTo>")) << row.name;
        }
    }
}

TEST(OnvifDiscoveryRules, HelloAndByeAnnounceTheDevice) {
    OnvifAnnouncement announcement;
    announcement.strEndpoint = "urn:uuid:device-1";
    announcement.strXAddr = "http://127.0.0.1:8080/onvif/device_service?a=1&b=2";
    announcement.vecScopes = {"onvif://www.onvif.org/name/a", "onvif://www.onvif.org/hardware/b"};
    announcement.strMessageId = "urn:uuid:message-1";
    announcement.nInstanceId = 1798876800;
    announcement.nMessageNumber = 3;
    const struct {
        const char* action;
        std::string text;
        bool withService;  // a Hello names the types, scopes and address
    } kRows[] = {{"Hello", onvifHelloMessage(announcement), true}, {"Bye", onvifByeMessage(announcement), false}};
    for (const auto& row : kRows) {
        XmlElement envelope;
        std::string detail;
        ASSERT_EQ(XML_OK, readXml(row.text, XmlLimits(), envelope, detail)) << row.action << ": " << detail;
        const XmlElement* header = envelope.child("Header", "http://www.w3.org/2003/05/soap-envelope");
        const XmlElement* body = envelope.child("Body", "http://www.w3.org/2003/05/soap-envelope");
        ASSERT_NE(nullptr, header);
        ASSERT_NE(nullptr, body);
        const char* addressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
        const char* discovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
        ASSERT_NE(nullptr, header->child("Action", addressing));
        EXPECT_EQ(std::string(discovery) + "/" + row.action, header->child("Action", addressing)->strText);
        ASSERT_NE(nullptr, header->child("To", addressing));
        EXPECT_EQ("urn:schemas-xmlsoap-org:ws:2005:04:discovery", header->child("To", addressing)->strText);
        ASSERT_NE(nullptr, header->child("MessageID", addressing));
        EXPECT_EQ("urn:uuid:message-1", header->child("MessageID", addressing)->strText);
        const XmlElement* sequence = header->child("AppSequence", discovery);
        ASSERT_NE(nullptr, sequence) << row.action;
        EXPECT_EQ("1798876800", sequence->attribute("InstanceId")->strValue);
        EXPECT_EQ("3", sequence->attribute("MessageNumber")->strValue);
        const XmlElement* message = body->child(row.action, discovery);
        ASSERT_NE(nullptr, message) << row.action;
        const XmlElement* reference = message->child("EndpointReference", addressing);
        ASSERT_NE(nullptr, reference);
        EXPECT_EQ("urn:uuid:device-1", reference->child("Address", addressing)->strText);
        EXPECT_EQ(row.withService, message->child("XAddrs", discovery) != nullptr) << row.action;
        if (!row.withService) continue;
        EXPECT_EQ(announcement.strXAddr, message->child("XAddrs", discovery)->strText);
        EXPECT_EQ("onvif://www.onvif.org/name/a onvif://www.onvif.org/hardware/b",
                  message->child("Scopes", discovery)->strText);
        EXPECT_EQ("dn:NetworkVideoTransmitter tds:Device", message->child("Types", discovery)->strText);
    }
}

// ---- The service on the sample channel ----

const char* const kPassword = "pass word";
const time_t kNow = 1798876800;  // 2027-01-02T08:00:00Z

// The parts of a UsernameToken; a part left empty is left out.
struct TokenParts {
    std::string strUser = "admin";
    std::string strPassword;  // the digest (or text) as sent
    std::string strType;      // the Type attribute; empty: none
    bool bNonce = true;
    std::string strNonce;  // Base64, as sent
    bool bCreated = true;
    std::string strCreated;
};

// The parts of a good digest token of p_strNonce created at p_nCreated.
TokenParts digestToken(const std::string& p_strNonce, time_t p_nCreated, const std::string& p_strPassword = kPassword) {
    TokenParts parts;
    parts.strCreated = testsupport::xsDateTime(p_nCreated);
    parts.strNonce = base64Encode(p_strNonce);
    parts.strPassword = base64Encode(sha1(p_strNonce + parts.strCreated + p_strPassword));
    parts.strType = std::string(kTokenProfile) + "PasswordDigest";
    return parts;
}

std::string securityHeader(const TokenParts& p_stToken) {
    std::string type = p_stToken.strType.empty() ? "" : " Type=\"" + p_stToken.strType + "\"";
    return "<s:Header><wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"" + std::string(kWsse) + "\" xmlns:wsu=\"" +
           kWsu + "\"><wsse:UsernameToken><wsse:Username>" + p_stToken.strUser + "</wsse:Username><wsse:Password" +
           type + ">" + p_stToken.strPassword + "</wsse:Password>" +
           (p_stToken.bNonce ? "<wsse:Nonce>" + p_stToken.strNonce + "</wsse:Nonce>" : "") +
           (p_stToken.bCreated ? "<wsu:Created>" + p_stToken.strCreated + "</wsu:Created>" : "") +
           "</wsse:UsernameToken></wsse:Security></s:Header>";
}

std::string envelope(const std::string& p_strHeader, const std::string& p_strBody) {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
           p_strHeader + "<s:Body>" + p_strBody + "</s:Body></s:Envelope>";
}

const char* const kNsDeviceWsdl = "http://www.onvif.org/ver10/device/wsdl";
const char* const kNsMediaWsdl = "http://www.onvif.org/ver10/media/wsdl";
const char* const kNsImagingWsdl = "http://www.onvif.org/ver20/imaging/wsdl";

std::string operation(const char* p_szNs, const std::string& p_strName, const std::string& p_strInner = "") {
    return "<" + p_strName + " xmlns=\"" + p_szNs + "\">" + p_strInner + "</" + p_strName + ">";
}

std::string imaging(const std::string& p_strName, const std::string& p_strInner = "") {
    return operation(kNsImagingWsdl, p_strName, "<VideoSourceToken>VideoSource_1</VideoSourceToken>" + p_strInner);
}

class OnvifRulesTest : public testsupport::OnvifChannelTest {
protected:
    void SetUp() override {
        OnvifChannelTest::SetUp();
        if (HasFatalFailure()) return;
        OnvifSettings settings;
        settings.strServiceBase = "http://127.0.0.1:8080";
        settings.fnCheckCredentials = [](const std::string& user, const OnvifPasswordProof& proof) {
            return user == "admin" && onvifPasswordMatches(proof, kPassword);
        };
        m_pService.reset(new OnvifService(*m_pController, settings));
        host::clearTrace();
    }

    OnvifResponse post(const std::string& p_strBody, const std::string& p_strType = "application/soap+xml",
                       const std::string& p_strPath = "/onvif/imaging_service") {
        return handle(p_strPath, p_strType, p_strBody, kNow);
    }
    // A request with a fresh, good token.
    OnvifResponse call(const std::string& p_strOperation) {
        return post(
            envelope(securityHeader(digestToken("nonce-" + std::to_string(++m_nNonce), kNow - 2)), p_strOperation));
    }
    int current(u32 p_nKey) {
        int value = -1;
        EXPECT_TRUE(m_pController->getParameter(static_cast<int>(p_nKey), value));
        return value;
    }
    int focusPosition() {
        OnvifResponse r = call(imaging("GetStatus"));
        size_t at = r.strBody.find("<tt:Position>");
        EXPECT_NE(std::string::npos, at) << r.strBody;
        return at == std::string::npos ? -1 : atoi(r.strBody.c_str() + at + 13);
    }
};

TEST_F(OnvifRulesTest, EveryOperationAsksForALoginOrNot) {
    const struct {
        const char* ns;
        const char* name;
        bool needsLogin;
    } kOperations[] = {
        {kNsDeviceWsdl, "GetSystemDateAndTime", false},
        {kNsDeviceWsdl, "GetServices", false},
        {kNsDeviceWsdl, "GetCapabilities", false},
        {kNsDeviceWsdl, "GetDeviceInformation", true},
        {kNsDeviceWsdl, "GetHostname", false},
        {kNsDeviceWsdl, "GetScopes", true},
        {kNsMediaWsdl, "GetProfiles", true},
        {kNsMediaWsdl, "GetProfile", true},
        {kNsMediaWsdl, "GetVideoSources", true},
        {kNsImagingWsdl, "GetServiceCapabilities", false},
        {kNsImagingWsdl, "GetImagingSettings", true},
        {kNsImagingWsdl, "SetImagingSettings", true},
        {kNsImagingWsdl, "GetOptions", true},
        {kNsImagingWsdl, "GetMoveOptions", true},
        {kNsImagingWsdl, "Move", true},
        {kNsImagingWsdl, "Stop", true},
        {kNsImagingWsdl, "GetStatus", true},
        {kNsImagingWsdl, "GetPresets", true},
        {kNsImagingWsdl, "GetCurrentPreset", true},
        {kNsImagingWsdl, "SetCurrentPreset", true},
    };
    TokenParts wrong = digestToken("nonce-wrong", kNow, "guess");
    for (const auto& op : kOperations) {
        for (const std::string& header : {std::string(), securityHeader(wrong)}) {
            host::clearTrace();
            OnvifResponse r = post(envelope(header, operation(op.ns, op.name)));
            if (op.needsLogin) {
                EXPECT_EQ(400, r.nStatus) << op.name;
                EXPECT_THAT(r.strBody, HasSubstr("ter:NotAuthorized")) << op.name;
                EXPECT_TRUE(testsupport::ispSets().empty()) << op.name;
            } else {
                EXPECT_THAT(r.strBody, Not(HasSubstr("ter:NotAuthorized"))) << op.name;
            }
        }
    }
}

TEST_F(OnvifRulesTest, ATokenIsWholeOrRefused) {
    auto without = [](TokenParts p_stParts, void (*p_fnChange)(TokenParts&)) {
        p_fnChange(p_stParts);
        return p_stParts;
    };
    const TokenParts good = digestToken("nonce-form", kNow - 1);
    const TokenParts emptyNonce = digestToken("", kNow - 1);
    const struct {
        const char* name;
        TokenParts token;
        int status;
    } kRows[] = {
        {"a whole digest token", good, 200},
        {"no Nonce", without(good, [](TokenParts& t) { t.bNonce = false; }), 400},
        {"no Created", without(good, [](TokenParts& t) { t.bCreated = false; }), 400},
        {"neither Nonce nor Created",
         without(good,
                 [](TokenParts& t) {
                     t.bNonce = false;
                     t.bCreated = false;
                 }),
         400},
        {"an empty Nonce (the digest made with it)", emptyNonce, 400},
        {"a Password without Type (PasswordText, not taken)", without(good, [](TokenParts& t) { t.strType.clear(); }),
         400},
        {"the password in the clear without Type",
         without(good,
                 [](TokenParts& t) {
                     t.strType.clear();
                     t.strPassword = kPassword;
                 }),
         400},
        {"a Created on the 31st of February",
         without(good, [](TokenParts& t) { t.strCreated = "2027-02-31T00:00:00Z"; }), 400},
    };
    for (const auto& row : kRows) {
        OnvifResponse r = post(envelope(securityHeader(row.token), imaging("GetImagingSettings")));
        EXPECT_EQ(row.status, r.nStatus) << row.name << ": " << r.strBody;
        if (row.status != 200) {
            EXPECT_THAT(r.strBody, HasSubstr("ter:NotAuthorized")) << row.name;
        }
    }
}

TEST_F(OnvifRulesTest, EnvelopesContentTypesAndHeaderBlocks) {
    const std::string open = operation(kNsDeviceWsdl, "GetSystemDateAndTime");
    auto block = [](const std::string& p_strMust) {
        return "<s:Header><x:Route xmlns:x=\"urn:example:route\" s:mustUnderstand=\"" + p_strMust + "\"/></s:Header>";
    };
    const struct {
        const char* name;
        std::string body;
        std::string type;
        int status;
    } kRows[] = {
        {"SOAP 1.2 as application/soap+xml", envelope("", open), "application/soap+xml", 200},
        {"SOAP 1.2 as text/xml", envelope("", open), "text/xml; charset=utf-8", 415},
        {"a block not understood, mustUnderstand false", envelope(block("false"), open), "application/soap+xml", 200},
        {"a block not understood, mustUnderstand 0", envelope(block("0"), open), "application/soap+xml", 200},
        {"a block not understood, mustUnderstand true", envelope(block("true"), open), "application/soap+xml", 500},
        {"a block not understood, mustUnderstand 1", envelope(block("1"), open), "application/soap+xml", 500},
    };
    for (const auto& row : kRows) {
        OnvifResponse r = post(row.body, row.type, "/onvif/device_service");
        EXPECT_EQ(row.status, r.nStatus) << row.name << ": " << r.strBody;
        EXPECT_EQ(row.status == 200, r.strBody.find("<env:Fault>") == std::string::npos) << row.name;
    }
}

TEST_F(OnvifRulesTest, FaultsThatQuoteTheRequestAreWellFormed) {
    for (const char* ns : {"urn:a&amp;b", "urn:&lt;x&gt;", "urn:&quot;q&apos;"}) {
        OnvifResponse r = post(envelope("", "<Reboot xmlns=\"" + std::string(ns) + "\"/>"), "application/soap+xml",
                               "/onvif/device_service");
        EXPECT_EQ(500, r.nStatus);
        XmlElement answer;
        std::string detail;
        EXPECT_EQ(XML_OK, readXml(r.strBody, XmlLimits(), answer, detail)) << ns << ": " << detail << r.strBody;
    }
}

TEST_F(OnvifRulesTest, PresetsAreTheUserSchemesOnly) {
    int schemes = 0;
    std::string presets = call(imaging("GetPresets")).strBody;
    for (size_t at = presets.find("<timg:Preset "); at != std::string::npos; at = presets.find("<timg:Preset ", at + 1))
        ++schemes;
    ASSERT_GT(schemes, 1);
    auto set = [&](const std::string& p_strToken) {
        return call(imaging("SetCurrentPreset", "<PresetToken>" + p_strToken + "</PresetToken>"));
    };
    const struct {
        std::string token;
        bool taken;
    } kRows[] = {
        {"Scheme_0", true},
        {"Scheme_" + std::to_string(schemes - 1), true},
        {"Scheme_" + std::to_string(schemes), false},
        {"Scheme_-1", false},
        {"Scheme_", false},
        {"Scheme_1x", false},
        {"scheme_1", false},
    };
    for (const auto& row : kRows) {
        int before = -1;
        ASSERT_TRUE(m_pController->getParamScheme(before));
        OnvifResponse r = set(row.token);
        EXPECT_EQ(row.taken ? 200 : 400, r.nStatus) << row.token << ": " << r.strBody;
        int after = -1;
        ASSERT_TRUE(m_pController->getParamScheme(after));
        if (row.taken) {
            EXPECT_EQ("Scheme_" + std::to_string(after), row.token);
            EXPECT_THAT(call(imaging("GetCurrentPreset")).strBody, HasSubstr("token=\"" + row.token + "\""));
        } else {
            EXPECT_THAT(r.strBody, HasSubstr("ter:NoImagingPreset")) << row.token;
            EXPECT_EQ(before, after) << row.token;
        }
    }
}

TEST_F(OnvifRulesTest, NoPresetWhileTheFactorySlotIsInForce) {
    int schemes = 0;
    std::string presets = call(imaging("GetPresets")).strBody;
    for (size_t at = presets.find("<timg:Preset "); at != std::string::npos; at = presets.find("<timg:Preset ", at + 1))
        ++schemes;
    ASSERT_TRUE(m_pController->setParamScheme(schemes));  // the factory slot, after the user schemes
    OnvifResponse r = call(imaging("GetCurrentPreset"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr("GetCurrentPresetResponse"));
    EXPECT_THAT(r.strBody, Not(HasSubstr("<timg:Preset ")));
}

TEST_F(OnvifRulesTest, FocusMovesLandWhereAsked) {
    std::string options = call(imaging("GetMoveOptions")).strBody;
    size_t at = options.find("<tt:Absolute><tt:Position><tt:Min>");
    ASSERT_NE(std::string::npos, at) << options;
    int min = atoi(options.c_str() + at + 34);
    at = options.find("<tt:Max>", at);
    int max = atoi(options.c_str() + at + 8);
    ASSERT_GT(max - min, 20);
    auto move = [&](const char* p_szKind, const char* p_szField, int p_nValue) {
        return call(imaging("Move", std::string("<Focus><") + p_szKind + "><" + p_szField + ">" +
                                        std::to_string(p_nValue) + "</" + p_szField + "></" + p_szKind + "></Focus>"));
    };
    const struct {
        const char* name;
        const char* kind;
        int value;
        int status;
        int position;  // after the move
    } kRows[] = {
        {"absolute to the max", "Absolute", max, 200, max},
        {"absolute past the max", "Absolute", max + 1, 400, max},
        {"absolute to the min", "Absolute", min, 200, min},
        {"absolute under the min", "Absolute", min - 1, 400, min},
        {"relative forward", "Relative", 7, 200, min + 7},
        {"relative back", "Relative", -3, 200, min + 4},
        {"relative past the min", "Relative", -5, 400, min + 4},
        {"relative to the max", "Relative", max - min - 4, 200, max},
        {"relative past the max", "Relative", 1, 400, max},
    };
    for (const auto& row : kRows) {
        OnvifResponse r = move(row.kind, row.kind[0] == 'A' ? "Position" : "Distance", row.value);
        EXPECT_EQ(row.status, r.nStatus) << row.name << ": " << r.strBody;
        EXPECT_EQ(row.position, focusPosition()) << row.name;
    }
}

TEST_F(OnvifRulesTest, TheIspsCorrectionIsWhatIsApplied) {
    // Sharpness (2321) is on the ISP's command list; the ISP snaps it to quarters.
    host::IspRange range;
    range.defaultValue = 50;
    range.items = {0, 25, 50, 75, 100};
    host::ispSetRange(0, 2321, range);
    host::ispSetCorrectRule(0, 2321, host::CorrectRule::NearestItem);
    host::clearTrace();
    OnvifResponse r = call(operation(kNsImagingWsdl, "SetImagingSettings",
                                     "<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings>"
                                     "<tt:Sharpness>70</tt:Sharpness></ImagingSettings>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_EQ((std::vector<testsupport::Pair>{{2321, 75}}), testsupport::ispSets());
    EXPECT_EQ(75, current(2321));
}

TEST_F(OnvifRulesTest, AValueOffItsStepIsRefusedWhole) {
    // Brightness in steps of 5: 62 is inside 0..100 but off the step.
    const char* const style = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
    std::string text = testsupport::readDeviceFile(style);
    const std::string item = "id=\"34\" type=\"slider\" name=\"Brightness\" min=\"0\" max=\"100\" step=\"1\"";
    ASSERT_NE(std::string::npos, text.find(item));
    text.replace(text.find(item), item.size(),
                 "id=\"34\" type=\"slider\" name=\"Brightness\" min=\"0\" max=\"100\" step=\"5\"");
    testsupport::writeDeviceFile(style, text);
    m_pController->uinit();
    ASSERT_TRUE(m_pController->init(m_listModules.front()));
    host::clearTrace();
    const int before = current(34);
    OnvifResponse r =
        call(operation(kNsImagingWsdl, "SetImagingSettings",
                       "<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings>"
                       "<tt:Brightness>62</tt:Brightness><tt:Contrast>40</tt:Contrast></ImagingSettings>"));
    EXPECT_EQ(400, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr("ter:SettingsInvalid"));
    EXPECT_TRUE(testsupport::ispSets().empty());
    EXPECT_EQ(before, current(34));
    // On the step: taken.
    r = call(operation(kNsImagingWsdl, "SetImagingSettings",
                       "<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings>"
                       "<tt:Brightness>65</tt:Brightness></ImagingSettings>"));
    EXPECT_EQ(200, r.nStatus) << r.strBody;
    EXPECT_EQ(65, current(34));
}

TEST_F(OnvifRulesTest, TheIspsAnswerDecidesASet) {
    // The ISP refuses brightness: the set is a receiver fault, not a success.
    host::ispInjectFailure(-1, 34, -1, -5);
    OnvifResponse r = call(operation(kNsImagingWsdl, "SetImagingSettings",
                                     "<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings>"
                                     "<tt:Brightness>61</tt:Brightness></ImagingSettings>"));
    host::ispClearFailures();
    EXPECT_EQ(500, r.nStatus) << r.strBody;
    EXPECT_THAT(r.strBody, HasSubstr("ter:Action"));
    EXPECT_THAT(r.strBody, Not(HasSubstr("SetImagingSettingsResponse")));
}

TEST_F(OnvifRulesTest, DiscoveryByeSaysWhetherTheDeviceAnnouncesItsLeaving) {
    for (bool bye : {false, true}) {
        OnvifSettings settings;
        settings.strServiceBase = "http://127.0.0.1:8080";
        settings.bDiscoveryBye = bye;
        OnvifService service(*m_pController, settings);
        OnvifRequest request;
        request.strPath = "/onvif/device_service";
        request.strContentType = "application/soap+xml";
        request.nNow = kNow;
        const std::string value = bye ? "true" : "false";
        request.strBody = envelope("", operation(kNsDeviceWsdl, "GetCapabilities"));
        EXPECT_THAT(service.handle(request).strBody, HasSubstr("<tt:DiscoveryBye>" + value + "</tt:DiscoveryBye>"));
        request.strBody =
            envelope("", operation(kNsDeviceWsdl, "GetServices", "<IncludeCapability>true</IncludeCapability>"));
        EXPECT_THAT(service.handle(request).strBody, HasSubstr("DiscoveryBye=\"" + value + "\""));
    }
}

// Logins from several threads at once, each with its own nonces: every one
// taken once, and (in the TSan stage) no race on the replay window.
TEST_F(OnvifRulesTest, ConcurrentLoginsWithDistinctNonces) {
    const int kThreads = 6, kEach = 25;
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string nonce = "thread-" + std::to_string(t) + "-" + std::to_string(i);
                std::string request = envelope(securityHeader(digestToken(nonce, kNow - 1)), imaging("GetStatus"));
                OnvifRequest r;
                r.strPath = "/onvif/imaging_service";
                r.strContentType = "application/soap+xml";
                r.strBody = request;
                r.nNow = kNow;
                (m_pService->handle(r).nStatus == 200 ? accepted : refused)++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(kThreads * kEach, accepted.load());
    EXPECT_EQ(0, refused.load());
    // Each of those tokens once more, seconds later: a replay, refused.
    for (int t = 0; t < kThreads; ++t) {
        std::string nonce = "thread-" + std::to_string(t) + "-0";
        OnvifRequest r;
        r.strPath = "/onvif/imaging_service";
        r.strContentType = "application/soap+xml";
        r.strBody = envelope(securityHeader(digestToken(nonce, kNow - 1)), imaging("GetStatus"));
        r.nNow = kNow + 5;
        OnvifResponse answer = m_pService->handle(r);
        EXPECT_EQ(400, answer.nStatus) << nonce;
        EXPECT_THAT(answer.strBody, HasSubstr("ter:NotAuthorized")) << nonce;
    }
}

}  // namespace
