// WS-Discovery of the ONVIF adapter: Probe in, ProbeMatches out; the Hello
// and Bye announcements.
#include <cctype>
#include <sstream>

#include "OnvifXml.h"
#include "SensorOnvif.h"
#include "SoapMessage.h"

namespace sensoronvif {

namespace {

const char* const kNsAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const char* const kNsDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

const char* const kNsNetwork = "http://www.onvif.org/ver10/network/wsdl";
// The scope matching rules a probe may ask for by MatchBy. Without MatchBy the
// probe asks for the RFC 3986 rule (the 2005/04 draft names it rfc2396).
const char* const kMatchRfc3986 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
const char* const kMatchRfc2396 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc2396";
const char* const kMatchStrcmp0 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

// The namespace a QName's prefix stands for in the element at the end of
// p_vecPath (innermost last): false when the prefix is not declared.
bool resolvePrefix(const std::vector<const XmlElement*>& p_vecPath, const std::string& p_strPrefix,
                   std::string& p_strNs) {
    for (auto element = p_vecPath.rbegin(); element != p_vecPath.rend(); ++element) {
        for (const auto& binding : (*element)->vecNamespaces) {
            if (binding.first == p_strPrefix) {
                p_strNs = binding.second;
                return true;
            }
        }
    }
    p_strNs.clear();
    return p_strPrefix.empty();  // no default namespace: the name is in none
}

// True when every type the probe names (an xs:QName list, read with the
// namespaces in force on Types) is one of the device's:
// NetworkVideoTransmitter of the network WSDL, Device of the device WSDL.
bool typesMatch(const std::vector<const XmlElement*>& p_vecPath) {
    std::istringstream words(p_vecPath.back()->strText);
    std::string word;
    while (words >> word) {
        size_t colon = word.find(':');
        std::string prefix = colon == std::string::npos ? "" : word.substr(0, colon);
        std::string local = colon == std::string::npos ? word : word.substr(colon + 1);
        std::string ns;
        if (!resolvePrefix(p_vecPath, prefix, ns)) return false;
        bool ours = (ns == kNsNetwork && local == "NetworkVideoTransmitter") || (ns == kNsDevice && local == "Device");
        if (!ours) return false;
    }
    return true;
}

std::string lowerCase(std::string p_strText) {
    for (char& c : p_strText) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return p_strText;
}

// A scope split as the RFC 3986 rule compares it: scheme and authority (in
// lower case) and the path's segments. False for what the rule cannot match:
// no scheme, a query or fragment, a "." or ".." segment.
bool splitScope(const std::string& p_strScope, std::string& p_strPrefix, std::vector<std::string>& p_vecSegments) {
    size_t colon = p_strScope.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (p_strScope.find_first_of("?#") != std::string::npos) return false;
    size_t pathStart = colon + 1;
    if (p_strScope.compare(pathStart, 2, "//") == 0) {
        pathStart = p_strScope.find('/', pathStart + 2);
        if (pathStart == std::string::npos) pathStart = p_strScope.size();
    }
    p_strPrefix = lowerCase(p_strScope.substr(0, pathStart));
    p_vecSegments.clear();
    std::istringstream path(p_strScope.substr(pathStart));
    std::string segment;
    while (std::getline(path, segment, '/')) {
        if (segment == "." || segment == "..") return false;
        if (!segment.empty()) p_vecSegments.push_back(segment);
    }
    return true;
}

// The RFC 3986 rule: same scheme and authority (case-insensitive), and the
// probe's path segments a leading part of the device's (case-sensitive).
bool rfc3986Match(const std::string& p_strProbed, const std::string& p_strOurs) {
    std::string probedPrefix, oursPrefix;
    std::vector<std::string> probedPath, oursPath;
    if (!splitScope(p_strProbed, probedPrefix, probedPath) || !splitScope(p_strOurs, oursPrefix, oursPath))
        return false;
    if (probedPrefix != oursPrefix || probedPath.size() > oursPath.size()) return false;
    for (size_t i = 0; i < probedPath.size(); ++i)
        if (probedPath[i] != oursPath[i]) return false;
    return true;
}

// True when every scope the probe names matches one of the device's by the
// probe's MatchBy rule. A rule the device does not support matches nothing.
bool scopesMatch(const XmlElement& p_stScopes, const std::vector<std::string>& p_vecOurs) {
    const XmlAttribute* matchBy = p_stScopes.attribute("MatchBy");
    std::string rule = matchBy != nullptr ? matchBy->strValue : kMatchRfc3986;
    bool byString = rule == kMatchStrcmp0;
    if (!byString && rule != kMatchRfc3986 && rule != kMatchRfc2396) return false;
    std::istringstream words(p_stScopes.strText);
    std::string probed;
    while (words >> probed) {
        bool found = false;
        for (const std::string& ours : p_vecOurs) {
            if (byString ? probed == ours : rfc3986Match(probed, ours)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// The opening of a discovery message, up to the end of its header's action,
// message ID and, for announcements, the ad hoc group and the sequence.
std::string envelopeStart() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"") + kNsSoap12 +
           "\" xmlns:a=\"" + kNsAddressing + "\" xmlns:d=\"" + kNsDiscovery + "\" xmlns:dn=\"" + kNsNetwork +
           "\" xmlns:tds=\"" + kNsDevice + "\">";
}

std::string announcementHeader(const char* p_szAction, const OnvifAnnouncement& p_stAnnouncement) {
    return std::string("<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/") + p_szAction +
           "</a:Action><a:MessageID>" + xmlEscape(p_stAnnouncement.strMessageId) +
           "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To><d:AppSequence InstanceId=\"" +
           std::to_string(p_stAnnouncement.nInstanceId) + "\" MessageNumber=\"" +
           std::to_string(p_stAnnouncement.nMessageNumber) + "\"/></s:Header>";
}

std::string scopeList(const std::vector<std::string>& p_vecScopes) {
    std::string scopes;
    for (const std::string& scope : p_vecScopes) scopes += (scopes.empty() ? "" : " ") + xmlEscape(scope);
    return scopes;
}

// Percent-encodes what a scope's path may not hold as it is.
std::string scopePart(const std::string& p_strText) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : p_strText) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> onvifScopes(const OnvifSettings& p_stSettings) {
    // No Profile scope: every profile's mandatory features include what is not served here (streaming).
    return {"onvif://www.onvif.org/type/video_encoder",
            "onvif://www.onvif.org/name/" + scopePart(p_stSettings.strModel),
            "onvif://www.onvif.org/hardware/" + scopePart(p_stSettings.strModel)};
}

bool onvifAnswerProbe(const std::string& p_strProbe, const std::string& p_strXAddr, const std::string& p_strEndpoint,
                      const std::vector<std::string>& p_vecScopes, const std::string& p_strMessageId,
                      std::string& p_strMatches) {
    if (p_strProbe.size() > kOnvifMaxBodyBytes) return false;
    XmlLimits limits;
    limits.nMaxDepth = kOnvifMaxDepth;
    XmlElement envelope;
    std::string detail;
    if (readXml(p_strProbe, limits, envelope, detail) != XML_OK) return false;
    if (envelope.strName != "Envelope" || envelope.strNs != kNsSoap12) return false;
    const XmlElement* body = envelope.child("Body", kNsSoap12);
    const XmlElement* probe = body != nullptr ? body->child("Probe", kNsDiscovery) : nullptr;
    if (probe == nullptr) return false;
    const XmlElement* types = probe->child("Types", kNsDiscovery);
    if (types != nullptr && !typesMatch({&envelope, body, probe, types})) return false;
    const XmlElement* scopesAsked = probe->child("Scopes", kNsDiscovery);
    if (scopesAsked != nullptr && !scopesMatch(*scopesAsked, p_vecScopes)) return false;
    const XmlElement* header = envelope.child("Header", kNsSoap12);
    const XmlElement* id = header != nullptr ? header->child("MessageID", kNsAddressing) : nullptr;
    std::string relatesTo = id != nullptr ? id->strText : "";
    std::string scopes = scopeList(p_vecScopes);

    p_strMatches =
        envelopeStart() +
        "<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
        "<a:MessageID>" +
        xmlEscape(p_strMessageId) + "</a:MessageID><a:RelatesTo>" + xmlEscape(relatesTo) +
        "</a:RelatesTo><a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To></s:Header>"
        "<s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>" +
        xmlEscape(p_strEndpoint) +
        "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"
        "<d:Scopes>" +
        scopes + "</d:Scopes><d:XAddrs>" + xmlEscape(p_strXAddr) +
        "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>\n";
    return true;
}

std::string onvifHelloMessage(const OnvifAnnouncement& p_stAnnouncement) {
    return envelopeStart() + announcementHeader("Hello", p_stAnnouncement) +
           "<s:Body><d:Hello><a:EndpointReference><a:Address>" + xmlEscape(p_stAnnouncement.strEndpoint) +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>" +
           scopeList(p_stAnnouncement.vecScopes) + "</d:Scopes><d:XAddrs>" + xmlEscape(p_stAnnouncement.strXAddr) +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:Hello></s:Body></s:Envelope>\n";
}

std::string onvifByeMessage(const OnvifAnnouncement& p_stAnnouncement) {
    return envelopeStart() + announcementHeader("Bye", p_stAnnouncement) +
           "<s:Body><d:Bye><a:EndpointReference><a:Address>" + xmlEscape(p_stAnnouncement.strEndpoint) +
           "</a:Address></a:EndpointReference></d:Bye></s:Body></s:Envelope>\n";
}

}  // namespace sensoronvif
