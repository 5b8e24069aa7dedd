// Envelopes and faults of the adapter's SOAP 1.2 answers.
#include "SoapMessage.h"

#include <cmath>
#include <cstdio>

#include "OnvifXml.h"

namespace sensoronvif {

const char* const kNsSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char* const kNsSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kNsSchema = "http://www.onvif.org/ver10/schema";
const char* const kNsDevice = "http://www.onvif.org/ver10/device/wsdl";
const char* const kNsMedia = "http://www.onvif.org/ver10/media/wsdl";
const char* const kNsImaging = "http://www.onvif.org/ver20/imaging/wsdl";

namespace {

const char* const kContentType = "application/soap+xml; charset=utf-8";

std::string envelope(const std::string& p_strBody) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<env:Envelope xmlns:env=\"") +
           kNsSoap12 + "\" xmlns:tt=\"" + kNsSchema + "\" xmlns:tds=\"" + kNsDevice + "\" xmlns:trt=\"" + kNsMedia +
           "\" xmlns:timg=\"" + kNsImaging +
           "\" xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
           "<env:Body>" +
           p_strBody + "</env:Body></env:Envelope>\n";
}

}  // namespace

OnvifResponse soapAnswer(const std::string& p_strBody) {
    OnvifResponse response;
    response.nStatus = 200;
    response.strContentType = kContentType;
    response.strBody = envelope(p_strBody);
    return response;
}

OnvifResponse soapFault(int p_nStatus, const char* p_szCode, const char* p_szSubcode, const char* p_szSubSubcode,
                        const std::string& p_strReason) {
    std::string code = std::string("<env:Value>") + p_szCode + "</env:Value>";
    if (p_szSubcode != nullptr) {
        code += std::string("<env:Subcode><env:Value>") + p_szSubcode + "</env:Value>";
        if (p_szSubSubcode != nullptr)
            code += std::string("<env:Subcode><env:Value>") + p_szSubSubcode + "</env:Value></env:Subcode>";
        code += "</env:Subcode>";
    }
    OnvifResponse response;
    response.nStatus = p_nStatus;
    response.strContentType = kContentType;
    response.strBody = envelope("<env:Fault><env:Code>" + code + "</env:Code><env:Reason><env:Text xml:lang=\"en\">" +
                                xmlEscape(p_strReason) + "</env:Text></env:Reason></env:Fault>");
    return response;
}

std::string floatText(double p_dValue) {
    char buffer[32];
    if (std::fabs(p_dValue - std::round(p_dValue)) < 1e-9 && std::fabs(p_dValue) < 1e15) {
        snprintf(buffer, sizeof buffer, "%.0f", std::round(p_dValue));
    } else {
        snprintf(buffer, sizeof buffer, "%.6g", p_dValue);
    }
    return buffer;
}

}  // namespace sensoronvif
