// SOAP 1.2 envelopes and faults of the ONVIF adapter's answers.
#ifndef SENSOR_ONVIF_SOAPMESSAGE_H
#define SENSOR_ONVIF_SOAPMESSAGE_H

#include <string>

#include "SensorOnvif.h"

namespace sensoronvif {

// Namespaces of requests and answers.
extern const char* const kNsSoap12;   // http://www.w3.org/2003/05/soap-envelope
extern const char* const kNsSoap11;   // http://schemas.xmlsoap.org/soap/envelope/
extern const char* const kNsSchema;   // tt: http://www.onvif.org/ver10/schema
extern const char* const kNsDevice;   // tds: http://www.onvif.org/ver10/device/wsdl
extern const char* const kNsMedia;    // trt: http://www.onvif.org/ver10/media/wsdl
extern const char* const kNsImaging;  // timg: http://www.onvif.org/ver20/imaging/wsdl

// A 200 answer whose Body holds p_strBody (elements that use the prefixes
// env, tt, tds, trt, timg, ter, xs, which the envelope declares).
OnvifResponse soapAnswer(const std::string& p_strBody);

// A SOAP Fault: p_szCode "env:Sender", "env:Receiver", "env:VersionMismatch"
// or "env:MustUnderstand"; up to two nested subcodes ("ter:InvalidArgVal",
// "ter:NoSource"; null for none); the reason text; the HTTP status.
OnvifResponse soapFault(int p_nStatus, const char* p_szCode, const char* p_szSubcode, const char* p_szSubSubcode,
                        const std::string& p_strReason);

// A number as xs:float text: integers without a fraction, others to 6 digits.
std::string floatText(double p_dValue);

}  // namespace sensoronvif

#endif
