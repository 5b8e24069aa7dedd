// The workbench's ONVIF endpoint: options, routes and the WS-Discovery responder.
#include "OnvifRoutes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "BoundedFile.h"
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
    m_strDeviceAddress = p_strDeviceAddress;
    m_vecScopes = p_vecScopes;
    m_strEndpoint = "urn:uuid:" + uuid();
    m_bStop = false;
    m_objThread = std::thread(&DiscoveryResponder::run, this);
    return true;
}

void DiscoveryResponder::stop() {
    if (!m_objThread.joinable()) return;
    m_bStop = true;
    m_objThread.join();
    close(m_nSocket);
    m_nSocket = -1;
}

void DiscoveryResponder::run() {
    char buffer[sensoronvif::kOnvifMaxBodyBytes + 1];
    while (!m_bStop) {
        pollfd waiting{m_nSocket, POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) continue;
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        ssize_t n = recvfrom(m_nSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (n <= 0 || static_cast<size_t>(n) > sensoronvif::kOnvifMaxBodyBytes) continue;
        std::string answer;
        if (!sensoronvif::onvifAnswerProbe(std::string(buffer, static_cast<size_t>(n)), m_strDeviceAddress,
                                           m_strEndpoint, m_vecScopes, "urn:uuid:" + uuid(), answer))
            continue;
        sendto(m_nSocket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
    }
}

}  // namespace workbench
