// The ONVIF Imaging endpoint of one channel: SOAP requests in, SOAP responses
// out, over the controller's public operations. It knows no sockets: the
// camera's web server (or the host workbench) hands it each request's path,
// content type, body and the current time, and sends back what it returns.
//
// Threads: handle() may be called from any number of threads at once; the
// adapter serialises its own work on one mutex (taken before the controller's
// locks) and keeps its replay window under the same mutex. The credential
// check is called on the caller's thread, with that mutex not held.
#ifndef SENSOR_ONVIF_H
#define SENSOR_ONVIF_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SensorExport.h"

class ISensorController;

namespace sensoronvif {

// One request as the web server received it.
struct OnvifRequest {
    std::string strPath;         // "/onvif/imaging_service"
    std::string strContentType;  // the Content-Type header, parameters included
    std::string strBody;
    time_t nNow = 0;  // the device clock (UTC seconds); tokens are judged by it
    // The same clock in milliseconds, when the server has it (0: the start of
    // nNow's second): an identical token is taken again only within a second
    // of its first use, measured by it.
    long long nNowMilliseconds = 0;
};

// The answer to send: HTTP status, Content-Type and body.
struct OnvifResponse {
    int nStatus = 200;
    std::string strContentType;
    std::string strBody;
};

// The password part of a WS-Security UsernameToken, as the request carried it.
struct OnvifPasswordProof {
    bool bDigest = false;    // PasswordDigest (true) or PasswordText
    std::string strValue;    // the digest or the text, as sent (Base64 for a digest)
    std::string strNonce;    // the nonce's bytes (decoded)
    std::string strCreated;  // the Created text, as sent
};

// True when the proof was made with p_strPassword: for a digest,
// Base64(SHA-1(nonce + created + password)) equals the sent digest; for a
// text, the texts are equal. Compares in time independent of where they differ.
SNS_EXPORT bool onvifPasswordMatches(const OnvifPasswordProof& p_stProof, const std::string& p_strPassword);

// The application's check of a user and proof; typically it looks up the
// user's password and calls onvifPasswordMatches. Called only after the token
// has passed the adapter's own checks (form, time, replay).
using OnvifCredentialCheck = std::function<bool(const std::string& p_strUser, const OnvifPasswordProof& p_stProof)>;

// What the device says of itself, and the adapter's policy.
struct OnvifSettings {
    std::string strServiceBase;               // "http://127.0.0.1:8080": the services' addresses start with it
    OnvifCredentialCheck fnCheckCredentials;  // none: every request that needs a login is refused
    bool bAllowPasswordText = false;          // accept PasswordText tokens (the password travels in the clear)
    std::string strManufacturer = "sensordll";
    std::string strModel = "sensordll channel";
    std::string strFirmwareVersion;  // empty: the camera version text (getCameraVerInf)
    std::string strSerialNumber = "0";
    std::string strHardwareId = "0";
    std::string strHostname = "camera";
    int nVideoWidth = 1920;  // the video source's resolution, for Media
    int nVideoHeight = 1080;
    int nFrameRate = 25;
    bool bDiscoveryBye = false;  // the device announces its leaving (WS-Discovery Bye), as GetServices says
    // The application's values applied but not recorded ("unsaved", as a
    // settings page keeps them), as key and value pairs. With both set, a
    // SetImagingSettings without ForcePersistence applies its values through
    // fnApplyUnsaved (false with the reason when refused), and the values in
    // force that Get reports are fnUnsavedValues' over the current scheme's.
    // Without them such a Set records its values in the current scheme
    // without saving it (a restart drops them). After a persistent Set,
    // fnApplyUnsaved is given its values again, now in force and saved, so
    // that the application ends their unsaved marks. The hooks are called
    // with the adapter's mutex held (before the controller's locks): they must
    // not call back into the adapter.
    std::function<bool(const std::vector<std::pair<uint32_t, int32_t>>& p_vecValues, std::string& p_strWhy)>
        fnApplyUnsaved;
    std::function<std::vector<std::pair<uint32_t, int32_t>>()> fnUnsavedValues;
    // With the two above, SetCurrentPreset switches through this one (false
    // with the reason when refused), so that the unsaved values end with the
    // switch as the application ends its own.
    std::function<bool(int p_nScheme, std::string& p_strWhy)> fnSwitchScheme;
    // Where the application serves a JPEG snapshot of the picture, below
    // strServiceBase ("/onvif/snapshot.jpg"); empty: none, and GetSnapshotUri
    // is not supported.
    std::string strSnapshotPath;
};

// Bounds of what the adapter reads.
constexpr size_t kOnvifMaxBodyBytes = 8192;    // a longer body is answered 413
constexpr int kOnvifMaxDepth = 24;             // element nesting of a request
constexpr int kOnvifTokenWindowSeconds = 300;  // a token's Created may be this far from the device clock

// The service paths, as GetServices and GetCapabilities give them.
SNS_EXPORT extern const char* const kOnvifDevicePath;   // "/onvif/device_service"
SNS_EXPORT extern const char* const kOnvifMediaPath;    // "/onvif/media_service"
SNS_EXPORT extern const char* const kOnvifImagingPath;  // "/onvif/imaging_service"

class OnvifService {
public:
    // The controller must be started (init) and outlive the adapter.
    SNS_EXPORT OnvifService(ISensorController& p_objController, const OnvifSettings& p_stSettings);
    SNS_EXPORT ~OnvifService();
    OnvifService(const OnvifService&) = delete;
    OnvifService& operator=(const OnvifService&) = delete;

    // Answers one request: a SOAP 1.2 response, or a SOAP Fault with its HTTP status.
    SNS_EXPORT OnvifResponse handle(const OnvifRequest& p_stRequest);

    class Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

// The device's scopes, as GetScopes and discovery give them: its type, and its
// name and hardware (the model, percent-encoded). No profile is claimed.
SNS_EXPORT std::vector<std::string> onvifScopes(const OnvifSettings& p_stSettings);

// WS-Discovery, transport-neutral: the ProbeMatches message that answers a
// Probe (as received on UDP 3702) for this device, whose device service is at
// p_strXAddr, whose endpoint is p_strEndpoint ("urn:uuid:...") and whose
// scopes are p_vecScopes, with the answer's own p_strMessageId. False when the
// message is not a Probe (not XML, a DOCTYPE, another message), asks for
// types the device is not (qualified names: namespace and local name) or for
// scopes it lacks (the MatchBy rule: RFC 3986, the default, or strcmp0; any
// other rule matches nothing).
SNS_EXPORT bool onvifAnswerProbe(const std::string& p_strProbe, const std::string& p_strXAddr,
                                 const std::string& p_strEndpoint, const std::vector<std::string>& p_vecScopes,
                                 const std::string& p_strMessageId, std::string& p_strMatches);

// The device as its WS-Discovery announcements name it: Hello when it joins
// the network (discovery starts), Bye when it leaves (discovery stops), each
// sent to the discovery group. The sequence is the sender's: one InstanceId
// per run (it grows from run to run), MessageNumber counting every message of
// the run.
struct OnvifAnnouncement {
    std::string strEndpoint;  // "urn:uuid:...", as ProbeMatches give it
    std::string strXAddr;     // the device service's address
    std::vector<std::string> vecScopes;
    std::string strMessageId;  // the message's own ID
    unsigned long nInstanceId = 0;
    unsigned long nMessageNumber = 0;
};
SNS_EXPORT std::string onvifHelloMessage(const OnvifAnnouncement& p_stAnnouncement);
SNS_EXPORT std::string onvifByeMessage(const OnvifAnnouncement& p_stAnnouncement);

}  // namespace sensoronvif

#endif
