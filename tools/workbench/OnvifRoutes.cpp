// The workbench's ONVIF endpoint: options, routes and the WS-Discovery responder.
#include "OnvifRoutes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <nlohmann/json.hpp>

#include "BoundedFile.h"
#include "HostControls.h"
#include "Jpeg.h"
#include "SensorOnvif.h"
#include "Server.h"
#include "Workbench.h"

namespace workbench {

namespace {

const char* const kDiscoveryGroup = "239.255.255.250";
const int kDiscoveryPort = 3702;
const size_t kMaxPasswordFileBytes = 256;

std::string uuid() {
    std::random_device random;
    char text[40];
    unsigned a = random(), b = random(), c = random(), d = random();
    snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%04x%08x", a, b >> 16, b & 0xFFF, (c & 0x3FFF) | 0x8000, c >> 16,
             d);
    return text;
}

}  // namespace

const char* const kOnvifSnapshotPath = "/onvif/snapshot.jpg";

bool checkOnvifOptions(const OnvifOptions& p_stOptions, std::string& p_strError) {
    if (p_stOptions.strUser.empty() != p_stOptions.strPasswordFile.empty()) {
        p_strError = "--onvif-user and --onvif-password-file go together";
        return false;
    }
    if (p_stOptions.bDiscovery && !p_stOptions.enabled()) {
        p_strError = "--onvif-discovery needs --onvif-user and --onvif-password-file";
        return false;
    }
    return true;
}

bool readOnvifPassword(const std::string& p_strFile, std::string& p_strPassword, std::string& p_strError) {
    std::string bytes;
    if (!boundedfile::readRegularFile(p_strFile, kMaxPasswordFileBytes, bytes, p_strError)) return false;
    p_strPassword = bytes.substr(0, bytes.find('\n'));
    if (!p_strPassword.empty() && p_strPassword.back() == '\r') p_strPassword.pop_back();
    if (p_strPassword.empty()) {
        p_strError = p_strFile + ": the first line (the password) is empty";
        return false;
    }
    return true;
}

void addOnvifRoutes(Server& p_objServer, std::atomic<sensoronvif::OnvifService*>& p_objService) {
    p_objServer.route("/onvif/", [&p_objService](const RoutedRequest& p_stRequest) {
        sensoronvif::OnvifService* service = p_objService.load();
        Reply reply;
        if (service == nullptr) {
            reply.status = 503;
            reply.type = "text/plain; charset=utf-8";
            reply.body = "the ONVIF service is starting\n";
            return reply;
        }
        sensoronvif::OnvifRequest request;
        request.strPath = p_stRequest.path;
        request.strContentType = p_stRequest.contentType;
        request.strBody = p_stRequest.body;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        request.nNow = now.tv_sec;
        request.nNowMilliseconds = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        sensoronvif::OnvifResponse response = service->handle(request);
        reply.status = response.nStatus;
        reply.type = response.strContentType;
        reply.body = response.strBody;
        return reply;
    });
}

void addOnvifSnapshot(Server& p_objServer, const std::string& p_strUser, const std::string& p_strPassword,
                      int p_nIspChannel) {
    p_objServer.routeGetWithLogin(kOnvifSnapshotPath, "sensor-workbench ONVIF", p_strUser, p_strPassword,
                                  [p_nIspChannel](const RoutedRequest&) {
                                      Reply reply;
                                      std::vector<uint8_t> jpeg;
                                      if (!encodeJpeg(host::renderPicture(p_nIspChannel), kSnapshotQuality, jpeg)) {
                                          reply.status = 500;
                                          reply.type = "text/plain; charset=utf-8";
                                          reply.body = "cannot encode the snapshot\n";
                                          return reply;
                                      }
                                      reply.type = "image/jpeg";
                                      reply.body.assign(jpeg.begin(), jpeg.end());
                                      return reply;
                                  });
}

void connectOnvifToWorkbench(sensoronvif::OnvifSettings& p_stSettings, Workbench& p_objWorkbench) {
    using Pairs = std::vector<std::pair<uint32_t, int32_t>>;
    // True for a 200; otherwise the answer's error text.
    auto done = [](const Reply& p_stReply, std::string& p_strWhy) {
        if (p_stReply.status == 200) return true;
        nlohmann::json answer = nlohmann::json::parse(p_stReply.body, nullptr, false);
        p_strWhy = answer.is_object() && answer.contains("error") && answer["error"].is_string()
                       ? answer["error"].get<std::string>()
                       : p_stReply.body;
        return false;
    };
    p_stSettings.fnApplyUnsaved = [&p_objWorkbench, done](const Pairs& p_vecValues, std::string& p_strWhy) {
        nlohmann::json body = nlohmann::json::object();
        for (const auto& v : p_vecValues) body[std::to_string(v.first)] = v.second;
        return done(p_objWorkbench.live(body.dump()), p_strWhy);
    };
    p_stSettings.fnSwitchScheme = [&p_objWorkbench, done](int p_nScheme, std::string& p_strWhy) {
        return done(p_objWorkbench.setScheme(nlohmann::json{{"scheme", p_nScheme}}.dump()), p_strWhy);
    };
    p_stSettings.fnUnsavedValues = [&p_objWorkbench]() {
        Pairs out;
        Reply reply = p_objWorkbench.values();
        if (reply.status != 200) return out;
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("unsaved") || !answer.contains("values")) return out;
        for (const nlohmann::json& key : answer["unsaved"]) {
            if (!key.is_number_unsigned()) continue;
            const nlohmann::json& value = answer["values"][std::to_string(key.get<uint32_t>())];
            if (value.is_number_integer()) out.emplace_back(key.get<uint32_t>(), value.get<int32_t>());
        }
        return out;
    };
}

bool DiscoveryResponder::start(const std::string& p_strInterfaceAddress, const std::string& p_strDeviceAddress,
                               const std::vector<std::string>& p_vecScopes, std::string& p_strError) {
    in_addr interface {};
    if (inet_pton(AF_INET, p_strInterfaceAddress.c_str(), &interface) != 1) {
        p_strError = "discovery needs an IPv4 listen address, not " + p_strInterfaceAddress;
        return false;
    }
    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) {
        p_strError = std::string("discovery socket: ") + strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(m_nSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Bound to the group: only probes sent to it arrive, on the interface joined below.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, kDiscoveryGroup, &local.sin_addr);
    ip_mreq group{};
    group.imr_multiaddr = local.sin_addr;
    group.imr_interface = interface;
    if (bind(m_nSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(m_nSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        p_strError = std::string("discovery on ") + kDiscoveryGroup + ":" + std::to_string(kDiscoveryPort) + " via " +
                     p_strInterfaceAddress + ": " + strerror(errno);
        close(m_nSocket);
        m_nSocket = -1;
        return false;
    }
    setsockopt(m_nSocket, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
    // The subnets answered: the listen interface's, or every local one's on 0.0.0.0.
    m_vecSubnets.clear();
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            uint32_t mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
            if (interface.s_addr == INADDR_ANY || address == interface.s_addr)
                m_vecSubnets.emplace_back(address & mask, mask);
        }
        freeifaddrs(interfaces);
    }
    if (m_vecSubnets.empty()) {
        p_strError = "discovery: no local interface has the address " + p_strInterfaceAddress;
        close(m_nSocket);
        m_nSocket = -1;
        return false;
    }
    m_strDeviceAddress = p_strDeviceAddress;
    m_vecScopes = p_vecScopes;
    m_strEndpoint = "urn:uuid:" + uuid();
    m_stAnnouncement.strEndpoint = m_strEndpoint;
    m_stAnnouncement.strXAddr = m_strDeviceAddress;
    m_stAnnouncement.vecScopes = m_vecScopes;
    // One instance per run, growing from run to run.
    m_stAnnouncement.nInstanceId = static_cast<unsigned long>(time(nullptr));
    m_stAnnouncement.nMessageNumber = 0;
    announce(sensoronvif::onvifHelloMessage(m_stAnnouncement));
    m_bStop = false;
    m_objThread = std::thread(&DiscoveryResponder::run, this);
    return true;
}

void DiscoveryResponder::stop() {
    if (!m_objThread.joinable()) return;
    m_bStop = true;
    m_objThread.join();
    announce(sensoronvif::onvifByeMessage(m_stAnnouncement));
    close(m_nSocket);
    m_nSocket = -1;
}

void DiscoveryResponder::announce(const std::string& p_strMessage) {
    ++m_stAnnouncement.nMessageNumber;
    m_stAnnouncement.strMessageId = "urn:uuid:" + uuid();
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, kDiscoveryGroup, &group.sin_addr);
    // Best effort, as UDP is: a lost Hello is made up for by the next probe.
    (void)sendto(m_nSocket, p_strMessage.data(), p_strMessage.size(), 0, reinterpret_cast<sockaddr*>(&group),
                 sizeof group);
}

bool DiscoveryResponder::fromOurSubnet(const sockaddr_in& p_stPeer) const {
    // A probe sent on the loopback by a socket with no address of its own
    // comes from 0.0.0.0, "this host" (onvif-util's does): its answer cannot
    // leave the machine.
    if (p_stPeer.sin_addr.s_addr == htonl(INADDR_ANY)) return true;
    for (const auto& subnet : m_vecSubnets)
        if ((p_stPeer.sin_addr.s_addr & subnet.second) == subnet.first) return true;
    return false;
}

void DiscoveryResponder::run() {
    char buffer[sensoronvif::kOnvifMaxBodyBytes + 1];
    // A token bucket of answer bytes: kAnswerBytesPerSecond, as much again at once at most.
    using Clock = std::chrono::steady_clock;
    double allowance = kAnswerBytesPerSecond;
    Clock::time_point refilled = Clock::now();
    while (!m_bStop) {
        pollfd waiting{m_nSocket, POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) continue;
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        ssize_t n = recvfrom(m_nSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (n <= 0 || static_cast<size_t>(n) > sensoronvif::kOnvifMaxBodyBytes) continue;
        if (peerSize != sizeof peer || peer.sin_family != AF_INET || !fromOurSubnet(peer)) continue;
        std::string answer;
        if (!sensoronvif::onvifAnswerProbe(std::string(buffer, static_cast<size_t>(n)), m_strDeviceAddress,
                                           m_strEndpoint, m_vecScopes, "urn:uuid:" + uuid(), answer))
            continue;
        Clock::time_point now = Clock::now();
        allowance =
            std::min<double>(kAnswerBytesPerSecond,
                             allowance + std::chrono::duration<double>(now - refilled).count() * kAnswerBytesPerSecond);
        refilled = now;
        if (allowance < static_cast<double>(answer.size())) continue;
        allowance -= static_cast<double>(answer.size());
        sendto(m_nSocket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
    }
}

}  // namespace workbench
