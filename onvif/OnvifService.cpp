// The ONVIF adapter: request framing, WS-Security, dispatch on the Body's
// element, and the Device, Media and Imaging operations over the controller.
#include "SensorOnvif.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ISensorController.h"
#include "ImagingMap.h"
#include "OnvifXml.h"
#include "SoapMessage.h"
#include "WsSecurity.h"

namespace sensoronvif {

const char* const kOnvifDevicePath = "/onvif/device_service";
const char* const kOnvifMediaPath = "/onvif/media_service";
const char* const kOnvifImagingPath = "/onvif/imaging_service";

namespace {

const char* const kSourceToken = "VideoSource_1";
const char* const kProfileToken = "Profile_1";
const char* const kSourceConfigToken = "VideoSourceConfig_1";
const char* const kEncoderConfigToken = "VideoEncoderConfig_1";
const char* const kPresetPrefix = "Scheme_";
const u32 kKeyFocusPosition = KEY_MF_POSITION;

std::string el(const char* p_szName, const std::string& p_strText) {
    return std::string("<") + p_szName + ">" + p_strText + "</" + p_szName + ">";
}

std::string lowerMediaType(const std::string& p_strContentType) {
    std::string type = p_strContentType.substr(0, p_strContentType.find(';'));
    std::string out;
    for (char c : type)
        if (c != ' ' && c != '\t') out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isTrue(const std::string& p_strText) {
    std::string t;
    for (char c : p_strText)
        if (!isspace(static_cast<unsigned char>(c))) t += c;
    return t == "1" || t == "true";
}

bool isFalse(const std::string& p_strText) {
    std::string t;
    for (char c : p_strText)
        if (!isspace(static_cast<unsigned char>(c))) t += c;
    return t == "0" || t == "false";
}

std::string trimmedText(const XmlElement* p_pElement) {
    if (p_pElement == nullptr) return "";
    const std::string& s = p_pElement->strText;
    size_t start = s.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return s.substr(start, s.find_last_not_of(" \t\r\n") - start + 1);
}

OnvifResponse senderFault(const char* p_szSubcode, const char* p_szSubSubcode, const std::string& p_strReason) {
    return soapFault(400, "env:Sender", p_szSubcode, p_szSubSubcode, p_strReason);
}

}  // namespace

class OnvifService::Impl {
public:
    Impl(ISensorController& p_objController, const OnvifSettings& p_stSettings)
        : m_objController(p_objController), m_stSettings(p_stSettings), m_objReplay(kOnvifTokenWindowSeconds) {}

    OnvifResponse handle(const OnvifRequest& p_stRequest);

private:
    struct Call {
        const XmlElement* pOperation;
        time_t nNow;
    };
    using Handler = OnvifResponse (Impl::*)(const Call&);
    struct Operation {
        const char* szNs;
        const char* szName;
        bool bNeedsLogin;
        Handler fnHandler;
    };
    static const Operation kOperations[];

    OnvifResponse authenticate(const XmlElement* p_pHeader, time_t p_nNow, long long p_nNowMs);
    bool takeCatalogue(SensorCatalogue& p_stCatalogue) { return m_objController.getControls(p_stCatalogue); }
    // The catalogue with the values in force as its current ones: the
    // application's unsaved values over the current scheme's.
    bool takeInForce(SensorCatalogue& p_stCatalogue);
    bool unsavedHooks() const { return m_stSettings.fnApplyUnsaved && m_stSettings.fnUnsavedValues; }
    // Checks the request's VideoSourceToken; a NoSource fault when it is another.
    bool sourceOk(const Call& p_stCall, OnvifResponse& p_stFault);
    std::string address(const char* p_szPath) const { return m_stSettings.strServiceBase + p_szPath; }
    const char* discoveryBye() const { return m_stSettings.bDiscoveryBye ? "true" : "false"; }
    // The number of user schemes (the presets).
    u32 schemeCount() {
        SensorCatalogue catalogue;
        return takeCatalogue(catalogue) ? catalogue.nSchemeSum : 0;
    }

    // Device
    OnvifResponse getSystemDateAndTime(const Call& p_stCall);
    OnvifResponse getServices(const Call& p_stCall);
    OnvifResponse getCapabilities(const Call& p_stCall);
    OnvifResponse getDeviceInformation(const Call& p_stCall);
    OnvifResponse getHostname(const Call& p_stCall);
    OnvifResponse getScopes(const Call& p_stCall);
    OnvifResponse getDeviceCapabilities(const Call& p_stCall);
    // Each service's own capabilities element, as GetServiceCapabilities and GetServices give it.
    std::string deviceCapabilitiesXml() const;
    std::string mediaCapabilitiesXml() const;
    std::string imagingCapabilitiesXml();
    bool snapshotServed() const { return !m_stSettings.strSnapshotPath.empty(); }
    // Media
    OnvifResponse getProfiles(const Call& p_stCall);
    OnvifResponse getProfile(const Call& p_stCall);
    OnvifResponse getVideoSources(const Call& p_stCall);
    OnvifResponse getMediaCapabilities(const Call& p_stCall);
    OnvifResponse getSnapshotUri(const Call& p_stCall);
    std::string profileXml(const char* p_szElement) const;
    // Imaging
    OnvifResponse getImagingCapabilities(const Call& p_stCall);
    OnvifResponse getImagingSettings(const Call& p_stCall);
    OnvifResponse setImagingSettings(const Call& p_stCall);
    OnvifResponse getOptions(const Call& p_stCall);
    OnvifResponse getMoveOptions(const Call& p_stCall);
    OnvifResponse move(const Call& p_stCall);
    OnvifResponse stop(const Call& p_stCall);
    OnvifResponse getStatus(const Call& p_stCall);
    OnvifResponse getPresets(const Call& p_stCall);
    OnvifResponse getCurrentPreset(const Call& p_stCall);
    OnvifResponse setCurrentPreset(const Call& p_stCall);
    std::string presetXml(int p_nScheme) const;

    ISensorController& m_objController;
    const OnvifSettings m_stSettings;
    std::mutex m_objMutex;  // serialises the operations and guards the replay window
    ReplayWindow m_objReplay;
};

const OnvifService::Impl::Operation OnvifService::Impl::kOperations[] = {
    {kNsDevice, "GetSystemDateAndTime", false, &Impl::getSystemDateAndTime},
    {kNsDevice, "GetServices", false, &Impl::getServices},
    {kNsDevice, "GetCapabilities", false, &Impl::getCapabilities},
    {kNsDevice, "GetDeviceInformation", true, &Impl::getDeviceInformation},
    {kNsDevice, "GetHostname", false, &Impl::getHostname},
    {kNsDevice, "GetScopes", true, &Impl::getScopes},
    {kNsDevice, "GetServiceCapabilities", false, &Impl::getDeviceCapabilities},
    {kNsMedia, "GetProfiles", true, &Impl::getProfiles},
    {kNsMedia, "GetProfile", true, &Impl::getProfile},
    {kNsMedia, "GetVideoSources", true, &Impl::getVideoSources},
    {kNsMedia, "GetServiceCapabilities", false, &Impl::getMediaCapabilities},
    {kNsMedia, "GetSnapshotUri", true, &Impl::getSnapshotUri},
    {kNsImaging, "GetServiceCapabilities", false, &Impl::getImagingCapabilities},
    {kNsImaging, "GetImagingSettings", true, &Impl::getImagingSettings},
    {kNsImaging, "SetImagingSettings", true, &Impl::setImagingSettings},
    {kNsImaging, "GetOptions", true, &Impl::getOptions},
    {kNsImaging, "GetMoveOptions", true, &Impl::getMoveOptions},
    {kNsImaging, "Move", true, &Impl::move},
    {kNsImaging, "Stop", true, &Impl::stop},
    {kNsImaging, "GetStatus", true, &Impl::getStatus},
    {kNsImaging, "GetPresets", true, &Impl::getPresets},
    {kNsImaging, "GetCurrentPreset", true, &Impl::getCurrentPreset},
    {kNsImaging, "SetCurrentPreset", true, &Impl::setCurrentPreset},
};

OnvifResponse OnvifService::Impl::handle(const OnvifRequest& p_stRequest) {
    if (p_stRequest.strPath != kOnvifDevicePath && p_stRequest.strPath != kOnvifMediaPath &&
        p_stRequest.strPath != kOnvifImagingPath)
        return soapFault(404, "env:Sender", nullptr, nullptr, "no ONVIF service at " + p_stRequest.strPath);
    if (p_stRequest.strBody.size() > kOnvifMaxBodyBytes) {
        return soapFault(413, "env:Sender", nullptr, nullptr,
                         "the request body is over " + std::to_string(kOnvifMaxBodyBytes) + " bytes");
    }
    std::string type = lowerMediaType(p_stRequest.strContentType);
    // SOAP 1.1 senders use text/xml: they are read only to be told the version.
    if (type != "application/soap+xml" && type != "text/xml")
        return soapFault(415, "env:Sender", nullptr, nullptr, "the content type must be application/soap+xml");

    XmlLimits limits;
    limits.nMaxDepth = kOnvifMaxDepth;
    XmlElement envelope;
    std::string detail;
    XmlResult read = readXml(p_stRequest.strBody, limits, envelope, detail);
    if (read != XML_OK) return senderFault("ter:WellFormed", nullptr, "the request is not accepted XML: " + detail);
    if (envelope.strName != "Envelope" || envelope.strNs != kNsSoap12) {
        if (envelope.strName == "Envelope")
            return soapFault(500, "env:VersionMismatch", nullptr, nullptr, "only SOAP 1.2 envelopes are accepted");
        return senderFault("ter:WellFormed", nullptr, "the document is not a SOAP envelope");
    }
    if (type != "application/soap+xml")
        return soapFault(415, "env:Sender", nullptr, nullptr, "the content type must be application/soap+xml");
    const XmlElement* header = envelope.child("Header", kNsSoap12);
    const XmlElement* body = envelope.child("Body", kNsSoap12);
    if (body == nullptr) return senderFault("ter:InvalidArgs", nullptr, "the envelope has no Body");
    if (body->vecChildren.empty()) return senderFault("ter:InvalidArgs", nullptr, "the Body holds no operation");
    if (header != nullptr) {
        for (const XmlElement& block : header->vecChildren) {
            const XmlAttribute* must = block.attribute("mustUnderstand");
            bool security = block.strName == "Security" && block.strNs == kNsWsse;
            if (must != nullptr && must->strNs == kNsSoap12 && isTrue(must->strValue) && !security) {
                return soapFault(500, "env:MustUnderstand", nullptr, nullptr,
                                 "header block " + block.strName + " is not understood");
            }
        }
    }
    const XmlElement& operation = body->vecChildren.front();
    for (const Operation& op : kOperations) {
        if (operation.strName != op.szName || operation.strNs != op.szNs) continue;
        if (op.bNeedsLogin) {
            const long long nowMs = p_stRequest.nNowMilliseconds != 0 ? p_stRequest.nNowMilliseconds
                                                                      : static_cast<long long>(p_stRequest.nNow) * 1000;
            OnvifResponse refused = authenticate(header, p_stRequest.nNow, nowMs);
            if (refused.nStatus != 200) return refused;
        }
        std::lock_guard<std::mutex> lock(m_objMutex);
        return (this->*op.fnHandler)(Call{&operation, p_stRequest.nNow});
    }
    return soapFault(500, "env:Receiver", "ter:ActionNotSupported", nullptr,
                     "operation " + operation.strName + " (" + operation.strNs + ") is not supported");
}

OnvifResponse OnvifService::Impl::authenticate(const XmlElement* p_pHeader, time_t p_nNow, long long p_nNowMs) {
    auto refuse = [](const std::string& p_strWhy) {
        return senderFault("ter:NotAuthorized", nullptr, "Sender not authorized: " + p_strWhy);
    };
    UsernameToken token;
    std::string why;
    if (!readUsernameToken(p_pHeader, token, why)) return refuse(why);
    time_t created;
    if (!parseDateTime(token.stProof.strCreated, created)) return refuse("the Created time is not an xs:dateTime");
    double skew = std::difftime(created, p_nNow);
    if (std::fabs(skew) > kOnvifTokenWindowSeconds) {
        return refuse("the Created time is more than " + std::to_string(kOnvifTokenWindowSeconds / 60) +
                      " minutes from the device clock");
    }
    if (!token.stProof.bDigest && !m_stSettings.bAllowPasswordText)
        return refuse("PasswordText is not accepted; use PasswordDigest");
    if (!m_stSettings.fnCheckCredentials || !m_stSettings.fnCheckCredentials(token.strUser, token.stProof))
        return refuse("wrong user or password");
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        switch (m_objReplay.admit(token.strUser, token.stProof.strNonce, token.stProof.strCreated, created, p_nNowMs)) {
            case ReplayVerdict::ADMITTED:
                break;
            case ReplayVerdict::REPLAYED:
                return refuse("the token was used before");
            case ReplayVerdict::FULL:
                return refuse("too many logins of this user in the last " +
                              std::to_string(kOnvifTokenWindowSeconds / 60) + " minutes; try again later");
        }
    }
    OnvifResponse ok;
    ok.nStatus = 200;
    return ok;
}

bool OnvifService::Impl::takeInForce(SensorCatalogue& p_stCatalogue) {
    if (!takeCatalogue(p_stCatalogue)) return false;
    if (!unsavedHooks()) return true;
    for (const auto& v : m_stSettings.fnUnsavedValues()) {
        for (SensorControl& c : p_stCatalogue.vecControls) {
            if (c.nKey != v.first) continue;
            c.stCurrent.bHeld = true;
            c.stCurrent.nValue = v.second;
        }
    }
    return true;
}

bool OnvifService::Impl::sourceOk(const Call& p_stCall, OnvifResponse& p_stFault) {
    std::string token = trimmedText(p_stCall.pOperation->child("VideoSourceToken"));
    if (token == kSourceToken) return true;
    p_stFault = senderFault("ter:InvalidArgVal", "ter:NoSource", "no video source " + token);
    return false;
}

// ---- Device ----

OnvifResponse OnvifService::Impl::getSystemDateAndTime(const Call& p_stCall) {
    struct tm utc;
    gmtime_r(&p_stCall.nNow, &utc);
    std::string time = el("tt:Hour", std::to_string(utc.tm_hour)) + el("tt:Minute", std::to_string(utc.tm_min)) +
                       el("tt:Second", std::to_string(utc.tm_sec));
    std::string date = el("tt:Year", std::to_string(utc.tm_year + 1900)) +
                       el("tt:Month", std::to_string(utc.tm_mon + 1)) + el("tt:Day", std::to_string(utc.tm_mday));
    return soapAnswer(
        el("tds:GetSystemDateAndTimeResponse",
           el("tds:SystemDateAndTime", el("tt:DateTimeType", "Manual") + el("tt:DaylightSavings", "false") +
                                           el("tt:TimeZone", el("tt:TZ", "UTC0")) +
                                           el("tt:UTCDateTime", el("tt:Time", time) + el("tt:Date", date)))));
}

std::string OnvifService::Impl::deviceCapabilitiesXml() const {
    return "<tds:Capabilities><tds:Network ZeroConfiguration=\"false\"/><tds:Security UsernameToken=\"true\"/>"
           "<tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"" +
           std::string(discoveryBye()) +
           "\" RemoteDiscovery=\"false\"/>"
           "</tds:Capabilities>";
}

std::string OnvifService::Impl::mediaCapabilitiesXml() const {
    return std::string("<trt:Capabilities SnapshotUri=\"") + (snapshotServed() ? "true" : "false") +
           "\" Rotation=\"false\"><trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/>"
           "<trt:StreamingCapabilities RTPMulticast=\"false\" RTP_TCP=\"false\" RTP_RTSP_TCP=\"false\" "
           "NoRTSPStreaming=\"true\"/></trt:Capabilities>";
}

std::string OnvifService::Impl::imagingCapabilitiesXml() {
    SensorCatalogue catalogue;
    takeCatalogue(catalogue);
    return std::string("<timg:Capabilities ImageStabilization=\"") +
           (findControl(catalogue, KEY_ANTI_SHAKE_SWITCH) != nullptr ? "true" : "false") +
           "\" Presets=\"true\" AdaptablePreset=\"false\"/>";
}

OnvifResponse OnvifService::Impl::getServices(const Call& p_stCall) {
    bool capabilities = isTrue(trimmedText(p_stCall.pOperation->child("IncludeCapability")));
    struct Service {
        const char* szNs;
        const char* szPath;
        int nMajor, nMinor;
        std::string strCapabilities;  // the service's own capabilities element, as GetServiceCapabilities gives it
    } services[] = {
        {kNsDevice, kOnvifDevicePath, 2, 0, capabilities ? deviceCapabilitiesXml() : ""},
        {kNsMedia, kOnvifMediaPath, 2, 0, capabilities ? mediaCapabilitiesXml() : ""},
        {kNsImaging, kOnvifImagingPath, 2, 0, capabilities ? imagingCapabilitiesXml() : ""},
    };
    std::string out;
    for (const Service& s : services) {
        out += "<tds:Service>" + el("tds:Namespace", s.szNs) + el("tds:XAddr", xmlEscape(address(s.szPath)));
        if (capabilities) out += el("tds:Capabilities", s.strCapabilities);
        out += el("tds:Version", el("tt:Major", std::to_string(s.nMajor)) + el("tt:Minor", std::to_string(s.nMinor)));
        out += "</tds:Service>";
    }
    return soapAnswer(el("tds:GetServicesResponse", out));
}

OnvifResponse OnvifService::Impl::getDeviceCapabilities(const Call&) {
    return soapAnswer(el("tds:GetServiceCapabilitiesResponse", deviceCapabilitiesXml()));
}

OnvifResponse OnvifService::Impl::getCapabilities(const Call& p_stCall) {
    // The categories asked for (none or All: every one the device has).
    static const char* const kCategories[] = {"All", "Analytics", "Device", "Events", "Imaging", "Media", "PTZ"};
    bool all = false, device = false, imaging = false, media = false;
    for (const XmlElement& c : p_stCall.pOperation->vecChildren) {
        if (c.strName != "Category") continue;
        std::string name = trimmedText(&c);
        bool known = false;
        for (const char* k : kCategories) known = known || name == k;
        if (!known) return senderFault("ter:InvalidArgVal", nullptr, "no such capability category " + name);
        all = all || name == "All";
        device = device || name == "Device";
        imaging = imaging || name == "Imaging";
        media = media || name == "Media";
        if (name != "All" && name != "Device" && name != "Imaging" && name != "Media") {
            return soapFault(500, "env:Receiver", "ter:ActionNotSupported", "ter:NoSuchService",
                             "the device has no " + name + " service");
        }
    }
    if (!device && !imaging && !media) all = true;
    std::string out;
    if (all || device) {
        out += "<tt:Device>" + el("tt:XAddr", xmlEscape(address(kOnvifDevicePath))) + "<tt:System>" +
               el("tt:DiscoveryResolve", "false") + el("tt:DiscoveryBye", discoveryBye()) +
               el("tt:RemoteDiscovery", "false") + el("tt:SystemBackup", "false") + el("tt:SystemLogging", "false") +
               el("tt:FirmwareUpgrade", "false") +
               el("tt:SupportedVersions", el("tt:Major", "2") + el("tt:Minor", "0")) + "</tt:System>" + "</tt:Device>";
    }
    if (all || imaging) out += el("tt:Imaging", el("tt:XAddr", xmlEscape(address(kOnvifImagingPath))));
    if (all || media) {
        out += el("tt:Media",
                  el("tt:XAddr", xmlEscape(address(kOnvifMediaPath))) +
                      el("tt:StreamingCapabilities",
                         el("tt:RTPMulticast", "false") + el("tt:RTP_TCP", "false") + el("tt:RTP_RTSP_TCP", "false")));
    }
    return soapAnswer(el("tds:GetCapabilitiesResponse", el("tds:Capabilities", out)));
}

OnvifResponse OnvifService::Impl::getDeviceInformation(const Call&) {
    std::string firmware = m_stSettings.strFirmwareVersion;
    if (firmware.empty() && !m_objController.getCameraVerInf(firmware)) firmware.clear();
    return soapAnswer(
        el("tds:GetDeviceInformationResponse", el("tds:Manufacturer", xmlEscape(m_stSettings.strManufacturer)) +
                                                   el("tds:Model", xmlEscape(m_stSettings.strModel)) +
                                                   el("tds:FirmwareVersion", xmlEscape(firmware)) +
                                                   el("tds:SerialNumber", xmlEscape(m_stSettings.strSerialNumber)) +
                                                   el("tds:HardwareId", xmlEscape(m_stSettings.strHardwareId))));
}

OnvifResponse OnvifService::Impl::getHostname(const Call&) {
    return soapAnswer(el("tds:GetHostnameResponse",
                         el("tds:HostnameInformation",
                            el("tt:FromDHCP", "false") + el("tt:Name", xmlEscape(m_stSettings.strHostname)))));
}

OnvifResponse OnvifService::Impl::getScopes(const Call&) {
    std::string out;
    for (const std::string& scope : onvifScopes(m_stSettings))
        out += el("tds:Scopes", el("tt:ScopeDef", "Fixed") + el("tt:ScopeItem", xmlEscape(scope)));
    return soapAnswer(el("tds:GetScopesResponse", out));
}

// ---- Media ----

std::string OnvifService::Impl::profileXml(const char* p_szElement) const {
    std::string width = std::to_string(m_stSettings.nVideoWidth), height = std::to_string(m_stSettings.nVideoHeight);
    std::string source = std::string("<tt:VideoSourceConfiguration token=\"") + kSourceConfigToken + "\">" +
                         el("tt:Name", "VideoSourceConfig") + el("tt:UseCount", "1") +
                         el("tt:SourceToken", kSourceToken) + "<tt:Bounds x=\"0\" y=\"0\" width=\"" + width +
                         "\" height=\"" + height + "\"/></tt:VideoSourceConfiguration>";
    std::string encoder =
        std::string("<tt:VideoEncoderConfiguration token=\"") + kEncoderConfigToken + "\">" +
        el("tt:Name", "VideoEncoderConfig") + el("tt:UseCount", "1") + el("tt:Encoding", "H264") +
        el("tt:Resolution", el("tt:Width", width) + el("tt:Height", height)) + el("tt:Quality", "5") +
        el("tt:RateControl", el("tt:FrameRateLimit", std::to_string(m_stSettings.nFrameRate)) +
                                 el("tt:EncodingInterval", "1") + el("tt:BitrateLimit", "4096")) +
        el("tt:H264", el("tt:GovLength", std::to_string(m_stSettings.nFrameRate)) + el("tt:H264Profile", "Main")) +
        el("tt:Multicast", el("tt:Address", el("tt:Type", "IPv4") + el("tt:IPv4Address", "0.0.0.0")) +
                               el("tt:Port", "0") + el("tt:TTL", "1") + el("tt:AutoStart", "false")) +
        el("tt:SessionTimeout", "PT60S") + "</tt:VideoEncoderConfiguration>";
    return std::string("<") + p_szElement + " token=\"" + kProfileToken + "\" fixed=\"true\">" +
           el("tt:Name", "MainProfile") + source + encoder + "</" + p_szElement + ">";
}

OnvifResponse OnvifService::Impl::getProfiles(const Call&) {
    return soapAnswer(el("trt:GetProfilesResponse", profileXml("trt:Profiles")));
}

OnvifResponse OnvifService::Impl::getProfile(const Call& p_stCall) {
    std::string token = trimmedText(p_stCall.pOperation->child("ProfileToken"));
    if (token != kProfileToken) return senderFault("ter:InvalidArgVal", "ter:NoProfile", "no profile " + token);
    return soapAnswer(el("trt:GetProfileResponse", profileXml("trt:Profile")));
}

OnvifResponse OnvifService::Impl::getVideoSources(const Call&) {
    return soapAnswer(el("trt:GetVideoSourcesResponse",
                         std::string("<trt:VideoSources token=\"") + kSourceToken + "\">" +
                             el("tt:Framerate", std::to_string(m_stSettings.nFrameRate)) +
                             el("tt:Resolution", el("tt:Width", std::to_string(m_stSettings.nVideoWidth)) +
                                                     el("tt:Height", std::to_string(m_stSettings.nVideoHeight))) +
                             "</trt:VideoSources>"));
}

OnvifResponse OnvifService::Impl::getMediaCapabilities(const Call&) {
    return soapAnswer(el("trt:GetServiceCapabilitiesResponse", mediaCapabilitiesXml()));
}

OnvifResponse OnvifService::Impl::getSnapshotUri(const Call& p_stCall) {
    if (!snapshotServed()) {
        return soapFault(500, "env:Receiver", "ter:ActionNotSupported", nullptr,
                         "operation GetSnapshotUri is not supported: no snapshot is served");
    }
    std::string token = trimmedText(p_stCall.pOperation->child("ProfileToken"));
    if (token != kProfileToken) return senderFault("ter:InvalidArgVal", "ter:NoProfile", "no profile " + token);
    return soapAnswer(el("trt:GetSnapshotUriResponse",
                         el("trt:MediaUri", el("tt:Uri", xmlEscape(address(m_stSettings.strSnapshotPath.c_str()))) +
                                                el("tt:InvalidAfterConnect", "false") +
                                                el("tt:InvalidAfterReboot", "false") + el("tt:Timeout", "PT0S"))));
}

// ---- Imaging ----

OnvifResponse OnvifService::Impl::getImagingCapabilities(const Call&) {
    return soapAnswer(el("timg:GetServiceCapabilitiesResponse", imagingCapabilitiesXml()));
}

OnvifResponse OnvifService::Impl::getImagingSettings(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    SensorCatalogue catalogue;
    if (!takeInForce(catalogue)) return soapFault(500, "env:Receiver", nullptr, nullptr, "the channel is not running");
    return soapAnswer(el("timg:GetImagingSettingsResponse", el("timg:ImagingSettings", imagingSettingsXml(catalogue))));
}

OnvifResponse OnvifService::Impl::getOptions(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    SensorCatalogue catalogue;
    if (!takeInForce(catalogue)) return soapFault(500, "env:Receiver", nullptr, nullptr, "the channel is not running");
    return soapAnswer(el("timg:GetOptionsResponse", el("timg:ImagingOptions", imagingOptionsXml(catalogue))));
}

OnvifResponse OnvifService::Impl::setImagingSettings(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    auto invalid = [](const std::string& p_strWhy) {
        return senderFault("ter:InvalidArgVal", "ter:SettingsInvalid", "the settings are invalid: " + p_strWhy);
    };
    const XmlElement* settings = p_stCall.pOperation->child("ImagingSettings");
    if (settings == nullptr) return invalid("the request has no ImagingSettings");
    const XmlElement* persistence = p_stCall.pOperation->child("ForcePersistence");
    bool persist = persistence == nullptr || isTrue(persistence->strText);
    if (persistence != nullptr && !persist && !isFalse(persistence->strText))
        return invalid("ForcePersistence is an xs:boolean (true, false, 1 or 0)");

    SensorCatalogue catalogue;
    if (!takeInForce(catalogue)) return soapFault(500, "env:Receiver", nullptr, nullptr, "the channel is not running");
    KeyValues values;
    std::string why;
    if (!readImagingSettings(*settings, catalogue, values, why)) return invalid(why);

    // The whole set is checked before anything is applied.
    std::string text;
    for (const auto& v : values) text += "(" + std::to_string(v.first) + "," + std::to_string(v.second) + ")";
    std::vector<SensorPairCheck> checks;
    // Its result is false for any refused pair, which the verdicts below name.
    m_objController.validateParameters(text, checks);
    if (checks.size() != values.size()) return invalid("the values could not be checked");
    KeyValues apply;
    for (size_t i = 0; i < checks.size(); ++i) {
        const SensorPairCheck& c = checks[i];
        if (c.eVerdict != SNS_PAIR_ACCEPTED && c.eVerdict != SNS_PAIR_CORRECTED) {
            return invalid("key " + std::to_string(c.nKey) + " value " + std::to_string(c.nValue) + ": " +
                           sensorPairVerdictName(c.eVerdict));
        }
        s32 value = c.eVerdict == SNS_PAIR_CORRECTED ? c.nCorrected : c.nValue;
        // A value already in force is not sent again; a later field of the
        // same key replaces an earlier one.
        for (auto it = apply.begin(); it != apply.end(); ++it) {
            if (it->first == c.nKey) {
                apply.erase(it);
                break;
            }
        }
        const SensorControl* control = findControl(catalogue, c.nKey);
        if (control != nullptr && control->stCurrent.bHeld && control->stCurrent.nValue == value) continue;
        apply.emplace_back(c.nKey, value);
    }
    if (!apply.empty()) {
        std::string applyText;
        for (const auto& v : apply) applyText += "(" + std::to_string(v.first) + "," + std::to_string(v.second) + ")";
        if (!persist && unsavedHooks()) {
            // The application keeps them unsaved, as its own changes.
            std::string refused;
            if (!m_stSettings.fnApplyUnsaved(apply, refused))
                return soapFault(500, "env:Receiver", "ter:Action", nullptr, "the values were refused: " + refused);
            return soapAnswer("<timg:SetImagingSettingsResponse/>");
        }
        // Recorded in the current scheme; saved only when asked.
        int result = m_objController.setParameters(applyText, true);
        if (result != 0) {
            return soapFault(500, "env:Receiver", "ter:Action", nullptr,
                             "the ISP refused key " + std::to_string(-result));
        }
        if (persist) {
            m_objController.flush();
            // Now saved: the application's unsaved marks of these keys end.
            std::string ignored;
            if (unsavedHooks()) m_stSettings.fnApplyUnsaved(apply, ignored);
        }
    }
    return soapAnswer("<timg:SetImagingSettingsResponse/>");
}

OnvifResponse OnvifService::Impl::getMoveOptions(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    SensorCatalogue catalogue;
    takeCatalogue(catalogue);
    const SensorControl* focus = findControl(catalogue, kKeyFocusPosition);
    std::string options;
    if (focus != nullptr && focus->bHasRange) {
        std::string position = el("tt:Min", floatText(focus->nMin)) + el("tt:Max", floatText(focus->nMax));
        double span = focus->nMax - focus->nMin;
        options = el("tt:Absolute", el("tt:Position", position)) +
                  el("tt:Relative", el("tt:Distance", el("tt:Min", floatText(-span)) + el("tt:Max", floatText(span)))) +
                  el("tt:Continuous", el("tt:Speed", el("tt:Min", "-1") + el("tt:Max", "1")));
    }
    return soapAnswer(el("timg:GetMoveOptionsResponse", el("timg:MoveOptions", options)));
}

OnvifResponse OnvifService::Impl::move(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    auto invalid = [](const std::string& p_strWhy) {
        return senderFault("ter:InvalidArgVal", "ter:SettingsInvalid", "the move is invalid: " + p_strWhy);
    };
    SensorCatalogue catalogue;
    takeCatalogue(catalogue);
    const SensorControl* focus = findControl(catalogue, kKeyFocusPosition);
    const XmlElement* request = p_stCall.pOperation->child("Focus");
    if (focus == nullptr || !focus->bHasRange) return invalid("this channel has no focus lens");
    if (request == nullptr || request->vecChildren.empty()) return invalid("the request names no focus move");
    const XmlElement& kind = request->vecChildren.front();
    auto number = [](const XmlElement* p_pElement, double& p_dValue) {
        if (p_pElement == nullptr) return false;
        char* end = nullptr;
        std::string text = trimmedText(p_pElement);
        p_dValue = strtod(text.c_str(), &end);
        return !text.empty() && *end == '\0' && std::isfinite(p_dValue);
    };
    double value;
    bool done;
    if (kind.strName == "Absolute" || kind.strName == "Relative") {
        bool absolute = kind.strName == "Absolute";
        if (!number(kind.child(absolute ? "Position" : "Distance"), value))
            return invalid(kind.strName + " needs a number");
        int current = 0;
        if (!absolute && !m_objController.getFocusValue(current))
            return soapFault(500, "env:Receiver", "ter:Action", nullptr, "the focus position cannot be read");
        double target = absolute ? value : current + value;
        if (target < focus->nMin || target > focus->nMax) {
            return invalid("focus position " + floatText(target) + " is outside " + std::to_string(focus->nMin) +
                           " to " + std::to_string(focus->nMax));
        }
        done = m_objController.setFocusValue(static_cast<int>(std::lround(target)));
    } else if (kind.strName == "Continuous") {
        if (!number(kind.child("Speed"), value) || value < -1 || value > 1)
            return invalid("Continuous needs a speed in -1 to 1");
        // Speed 0 is the middle of the range: it moves nothing.
        done = value == 0 || (value > 0 ? m_objController.focusFar() : m_objController.focusNear());
    } else {
        return invalid("no such focus move " + kind.strName);
    }
    if (!done) return soapFault(500, "env:Receiver", "ter:Action", nullptr, "the lens refused the move");
    return soapAnswer("<timg:MoveResponse/>");
}

OnvifResponse OnvifService::Impl::stop(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    // Every move is one lens step or one position set: nothing keeps moving.
    return soapAnswer("<timg:StopResponse/>");
}

OnvifResponse OnvifService::Impl::getStatus(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    int position = 0;
    std::string status;
    if (m_objController.getFocusValue(position))
        status = el("tt:FocusStatus20", el("tt:Position", std::to_string(position)) + el("tt:MoveStatus", "IDLE"));
    return soapAnswer(el("timg:GetStatusResponse", el("timg:Status", status)));
}

std::string OnvifService::Impl::presetXml(int p_nScheme) const {
    return std::string("token=\"") + kPresetPrefix + std::to_string(p_nScheme) + "\" type=\"Custom\">" +
           el("timg:Name", "Scheme " + std::to_string(p_nScheme));
}

OnvifResponse OnvifService::Impl::getPresets(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    std::string out;
    const u32 nSchemes = schemeCount();  // a catalogue of the channel: taken once
    for (u32 i = 0; i < nSchemes; ++i) out += "<timg:Preset " + presetXml(static_cast<int>(i)) + "</timg:Preset>";
    return soapAnswer(el("timg:GetPresetsResponse", out));
}

OnvifResponse OnvifService::Impl::getCurrentPreset(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    int scheme = 0;
    m_objController.getParamScheme(scheme);
    std::string preset;
    if (scheme >= 0 && static_cast<u32>(scheme) < schemeCount())
        preset = "<timg:Preset " + presetXml(scheme) + "</timg:Preset>";
    return soapAnswer(el("timg:GetCurrentPresetResponse", preset));
}

OnvifResponse OnvifService::Impl::setCurrentPreset(const Call& p_stCall) {
    OnvifResponse fault;
    if (!sourceOk(p_stCall, fault)) return fault;
    std::string token = trimmedText(p_stCall.pOperation->child("PresetToken"));
    std::string prefix = kPresetPrefix;
    u32 count = schemeCount();
    int scheme = -1;
    if (token.compare(0, prefix.size(), prefix) == 0 && token.size() > prefix.size() &&
        token.size() < prefix.size() + 4) {
        scheme = 0;
        for (size_t i = prefix.size(); i < token.size(); ++i)
            scheme = isdigit(static_cast<unsigned char>(token[i])) && scheme >= 0 ? scheme * 10 + (token[i] - '0') : -1;
    }
    if (scheme < 0 || static_cast<u32>(scheme) >= count)
        return senderFault("ter:InvalidArgVal", "ter:NoImagingPreset", "no imaging preset " + token);
    std::string why = "the scheme switch was refused";
    bool switched = unsavedHooks() && m_stSettings.fnSwitchScheme ? m_stSettings.fnSwitchScheme(scheme, why)
                                                                  : m_objController.setParamScheme(scheme);
    if (!switched) return soapFault(500, "env:Receiver", "ter:Action", nullptr, why);
    return soapAnswer("<timg:SetCurrentPresetResponse/>");
}

OnvifService::OnvifService(ISensorController& p_objController, const OnvifSettings& p_stSettings)
    : m_pImpl(new Impl(p_objController, p_stSettings)) {}

OnvifService::~OnvifService() = default;

OnvifResponse OnvifService::handle(const OnvifRequest& p_stRequest) { return m_pImpl->handle(p_stRequest); }

}  // namespace sensoronvif
