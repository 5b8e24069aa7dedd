// The workbench's ONVIF endpoint: the onvif/ adapter served at its three
// service paths, its options, and the WS-Discovery responder.
//
// Threads: the routes run on the server's threads (the adapter serialises
// itself); the responder has a thread of its own, started and stopped by its owner.
#ifndef WORKBENCH_ONVIFROUTES_H
#define WORKBENCH_ONVIFROUTES_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SensorOnvif.h"

namespace workbench {

class Server;
class Workbench;

// --onvif-user NAME --onvif-password-file FILE [--onvif-discovery]
struct OnvifOptions {
    std::string strUser;
    std::string strPasswordFile;
    bool bDiscovery = false;
    bool enabled() const { return !strUser.empty() && !strPasswordFile.empty(); }
};

// True when the options make sense together (both or neither of user and password file).
bool checkOnvifOptions(const OnvifOptions& p_stOptions, std::string& p_strError);

// Reads the password: the file's first line (at most 256 bytes, not empty).
bool readOnvifPassword(const std::string& p_strFile, std::string& p_strPassword, std::string& p_strError);

// Serves the adapter p_objService points to at /onvif/device_service, /onvif/media_service and
// /onvif/imaging_service: the server's Host check and request bounds apply, the
// page's token, Origin and JSON checks do not (the adapter authenticates by
// WS-Security and checks its own content type); any other path under /onvif/
// reaches the adapter too, which answers it as an unknown service.
// p_objService is null until the adapter is made (its paths then answer 503).
void addOnvifRoutes(Server& p_objServer, std::atomic<sensoronvif::OnvifService*>& p_objService);

// Where the ONVIF snapshot is served (the address GetSnapshotUri gives).
extern const char* const kOnvifSnapshotPath;  // "/onvif/snapshot.jpg"

// Serves GET kOnvifSnapshotPath: a JPEG of the simulated picture of the ISP
// channel p_nIspChannel (the values in force), behind HTTP digest
// authentication of the ONVIF user p_strUser with p_strPassword.
void addOnvifSnapshot(Server& p_objServer, const std::string& p_strUser, const std::string& p_strPassword,
                      int p_nIspChannel);

// Makes the adapter's Sets without ForcePersistence the workbench's live
// changes (applied, shown unsaved on the page, ended by a switch, saved by
// Save), and its Gets report the workbench's values in force.
void connectOnvifToWorkbench(sensoronvif::OnvifSettings& p_stSettings, Workbench& p_objWorkbench);

// Answers WS-Discovery probes (UDP 3702, group 239.255.255.250) on the
// interface of the listen address with the device service's address and the
// device's scopes; announces the device with a Hello when it starts and a Bye
// when it stops. Only probes from the listen interface's subnet are answered
// (from any local interface's subnet when listening on 0.0.0.0), and the
// answers are bounded to kAnswerBytesPerSecond (probes beyond it go unanswered).
class DiscoveryResponder {
public:
    DiscoveryResponder() = default;
    ~DiscoveryResponder() { stop(); }
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // False with the reason when the socket cannot be set up.
    bool start(const std::string& p_strInterfaceAddress, const std::string& p_strDeviceAddress,
               const std::vector<std::string>& p_vecScopes, std::string& p_strError);
    void stop();

    static constexpr size_t kAnswerBytesPerSecond = 16384;

private:
    void run();
    // True when the probe's source is in a subnet the responder answers.
    bool fromOurSubnet(const sockaddr_in& p_stPeer) const;
    // Sends one announcement to the group.
    void announce(const std::string& p_strMessage);

    int m_nSocket = -1;
    std::string m_strDeviceAddress;
    std::string m_strEndpoint;
    std::vector<std::string> m_vecScopes;
    std::vector<std::pair<uint32_t, uint32_t>> m_vecSubnets;  // (address, mask), network byte order
    sensoronvif::OnvifAnnouncement m_stAnnouncement;
    std::atomic<bool> m_bStop{false};
    std::thread m_objThread;
};

}  // namespace workbench

#endif
