// WS-Discovery of the ONVIF adapter: Probe in, ProbeMatches out.
#include <cctype>
#include <sstream>

#include "OnvifXml.h"
#include "SensorOnvif.h"
#include "SoapMessage.h"

namespace sensoronvif {

namespace {

const char* const kNsAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const char* const kNsDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

// True when every type the probe names is one of the device's (by local name:
// NetworkVideoTransmitter of the network WSDL, Device of the device WSDL).
bool typesMatch(const std::string& p_strTypes) {
    std::istringstream words(p_strTypes);
    std::string word;
    while (words >> word) {
        std::string local = word.substr(word.find(':') == std::string::npos ? 0 : word.find(':') + 1);
        if (local != "NetworkVideoTransmitter" && local != "Device") return false;
    }
    return true;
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
    if (types != nullptr && !typesMatch(types->strText)) return false;
    const XmlElement* header = envelope.child("Header", kNsSoap12);
    const XmlElement* id = header != nullptr ? header->child("MessageID", kNsAddressing) : nullptr;
    std::string relatesTo = id != nullptr ? id->strText : "";
    std::string scopes;
    for (const std::string& scope : p_vecScopes) scopes += (scopes.empty() ? "" : " ") + xmlEscape(scope);

    p_strMatches =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"") + kNsSoap12 +
        "\" xmlns:a=\"" + kNsAddressing + "\" xmlns:d=\"" + kNsDiscovery +
        "\" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"" + kNsDevice +
        "\"><s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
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

}  // namespace sensoronvif
