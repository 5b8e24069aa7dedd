// The workbench's server on libmicrohttpd: checks and bounds of every request,
// the page's files, the JSON API with its long poll, mounted handlers.
#include "Server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Assets.h"
#include "Feed.h"

namespace workbench {

using Clock = std::chrono::steady_clock;

// One open connection: since when its current request has been arriving (from
// the connection's start or the end of the request before), and whether that
// request has arrived whole.
struct Server::Connection {
    MHD_socket fd;
    Clock::time_point since;
    uint32_t client = 0;  // the peer's IPv4 address
    bool arrived = false;
    bool busy = false;           // a request's headers are in, its answer not yet sent
    bool proven = false;         // the current request carries the token (or the password)
    bool reclaimed = false;      // shut to give its slot to another
    bool manyArguments = false;  // the current request has more than kMaxQueryArguments
    unsigned requests = 0;
};

// One request as it arrives.
struct Server::Request {
    std::string method;
    std::string path;
    std::string body;
    bool api = false;
    RouteHandler* route = nullptr;
    const LoginRoute* loginRoute = nullptr;
    size_t received = 0;   // bytes of the body so far
    bool refused = false;  // an answer was queued before the body
    bool waited = false;   // a long poll that has had its wait
};

namespace {

using json = nlohmann::json;

const char* const kRealm = "sensor-workbench";
const unsigned kNonceSeconds = 300;
const char* const kTokenHeader = "X-Workbench-Token";

// What every answer carries: no framing by other sites, only our own scripts
// and styles, no sniffing, no referrer (the page's address holds the token).
const std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

// The suffix after the last dot decides, so "/app.min.js" counts as ".js". The comparison is
// case-sensitive, and a path with no dot or another suffix falls back to plain bytes.
const char* mediaType(const char* p_szPath) {
    const char* dot = strrchr(p_szPath, '.');
    if (dot == nullptr) return "application/octet-stream";
    if (strcmp(dot, ".html") == 0) return "text/html; charset=utf-8";
    if (strcmp(dot, ".js") == 0) return "text/javascript; charset=utf-8";
    if (strcmp(dot, ".css") == 0) return "text/css; charset=utf-8";
    if (strcmp(dot, ".svg") == 0) return "image/svg+xml";
    return "application/octet-stream";
}

std::string errorBody(const std::string& p_strMessage) {
    return json{{"error", p_strMessage}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string header(MHD_Connection* p_pConnection, const char* p_szName) {
    const char* value = MHD_lookup_connection_value(p_pConnection, MHD_HEADER_KIND, p_szName);
    return value == nullptr ? std::string() : std::string(value);
}

bool hasHeader(MHD_Connection* p_pConnection, const char* p_szName) {
    return MHD_lookup_connection_value(p_pConnection, MHD_HEADER_KIND, p_szName) != nullptr;
}

std::string lower(std::string p_str) {
    for (char& c : p_str) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return p_str;
}

// The media type of a Content-Type value, without parameters, in lower case.
std::string mediaTypeOf(const std::string& p_strValue) {
    std::string type = p_strValue.substr(0, p_strValue.find(';'));
    size_t first = type.find_first_not_of(" \t");
    size_t last = type.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : lower(type.substr(first, last - first + 1));
}

// Equal texts, in a time that does not tell where they differ.
bool sameSecret(const std::string& p_strA, const std::string& p_strB) {
    if (p_strA.size() != p_strB.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < p_strA.size(); ++i) diff |= static_cast<unsigned char>(p_strA[i] ^ p_strB[i]);
    return diff == 0;
}

bool isIpv4(const std::string& p_strAddress) {
    in_addr a{};
    return inet_pton(AF_INET, p_strAddress.c_str(), &a) == 1;
}

std::string randomBytes(size_t p_nCount) {
    std::string bytes(p_nCount, '\0');
    size_t got = 0;
    while (got < p_nCount) {
        ssize_t n = getrandom(&bytes[got], p_nCount - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return bytes;
}

using Get = Reply (Workbench::*)();
using Post = Reply (Workbench::*)(const std::string&);

const std::pair<const char*, Get> kGets[] = {
    {"/api/catalogue", &Workbench::catalogue}, {"/api/values", &Workbench::values},
    {"/api/scheme", &Workbench::scheme},       {"/api/simulation", &Workbench::simulation},
    {"/api/picture", &Workbench::picture},
};

const std::pair<const char*, Post> kPosts[] = {
    {"/api/live", &Workbench::live},
    {"/api/save", &Workbench::save},
    {"/api/discard", &Workbench::discard},
    {"/api/scheme", &Workbench::setScheme},
    {"/api/simulation", &Workbench::setSimulation},
    {"/api/reset", &Workbench::reset},
    {"/api/schedule", &Workbench::setSchedule},
};

}  // namespace

bool isLoopbackAddress(const std::string& p_strAddress) {
    in_addr a{};
    return inet_pton(AF_INET, p_strAddress.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string makeToken() {
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char c : randomBytes(16)) {
        token += kHex[c >> 4];
        token += kHex[c & 15];
    }
    return token;
}

namespace {

// The parameters of an Authorization: Digest header, names in lower case.
std::map<std::string, std::string> digestParameters(const std::string& p_strHeader) {
    std::map<std::string, std::string> parameters;
    if (lower(p_strHeader.substr(0, 7)) != "digest ") return parameters;
    size_t at = 7;
    while (at < p_strHeader.size()) {
        at = p_strHeader.find_first_not_of(" \t,", at);
        if (at == std::string::npos) break;
        const size_t equals = p_strHeader.find('=', at);
        if (equals == std::string::npos) break;
        std::string name = p_strHeader.substr(at, equals - at);
        name.erase(name.find_last_not_of(" \t") + 1);
        at = p_strHeader.find_first_not_of(" \t", equals + 1);
        if (at == std::string::npos) break;
        std::string value;
        if (p_strHeader[at] == '"') {
            for (++at; at < p_strHeader.size() && p_strHeader[at] != '"'; ++at) {
                if (p_strHeader[at] == '\\' && at + 1 < p_strHeader.size()) ++at;
                value += p_strHeader[at];
            }
            ++at;
        } else {
            const size_t end = std::min(p_strHeader.find(',', at), p_strHeader.size());
            value = p_strHeader.substr(at, end - at);
            value.erase(value.find_last_not_of(" \t") + 1);
            at = end;
        }
        parameters[lower(name)] = value;
    }
    return parameters;
}

// How many headers of a name a request has (names are case-blind).
struct HeaderCount {
    const char* name;
    unsigned count;
};
MHD_Result countHeader(void* p_pCount, MHD_ValueKind, const char* p_szKey, const char*) {
    auto* counts = static_cast<std::vector<HeaderCount>*>(p_pCount);
    for (HeaderCount& c : *counts)
        if (strcasecmp(c.name, p_szKey) == 0) ++c.count;
    return MHD_YES;
}

}  // namespace

bool Server::DigestCounters::take(const std::string& p_strNonce, uint32_t p_nCount, Clock::time_point p_tNow) {
    // A nonce lives kNonceSeconds from its making (before its first use): its pairs are kept that long after.
    // (nonce, client nonce) pairs in use at once: a client that takes a new
    // client nonce for each request (as many do) makes one a request, so this
    // bounds the logins of the last kNonceSeconds + 60 s (about 45 a second).
    const size_t kNonces = 16384;
    const size_t kGapsKept = 1024;  // counts above the floor; beyond, the lowest gap counts as taken
    std::lock_guard<std::mutex> lock(m_objMutex);
    for (auto it = m_mapNonces.begin(); it != m_mapNonces.end();) {
        if (p_tNow - it->second.first > std::chrono::seconds(kNonceSeconds + 60)) {
            it = m_mapNonces.erase(it);
        } else {
            ++it;
        }
    }
    auto it = m_mapNonces.find(p_strNonce);
    if (it == m_mapNonces.end()) {
        if (m_mapNonces.size() >= kNonces) return false;
        it = m_mapNonces.emplace(p_strNonce, Seen{p_tNow, 0, {}}).first;
    }
    Seen& seen = it->second;
    if (p_nCount <= seen.floor || !seen.above.insert(p_nCount).second) return false;
    if (seen.above.size() > kGapsKept) {
        seen.floor = *seen.above.begin();
        seen.above.erase(seen.above.begin());
    }
    while (!seen.above.empty() && *seen.above.begin() == seen.floor + 1) {
        ++seen.floor;
        seen.above.erase(seen.above.begin());
    }
    return true;
}

// libmicrohttpd's callbacks, forwarding to the server.
struct ServerCallbacks {
    static MHD_Result onRequest(void* p_pCls, MHD_Connection* p_pConnection, const char* p_szUrl,
                                const char* p_szMethod, const char*, const char* p_szUpload, size_t* p_pUploadSize,
                                void** p_ppRequest) {
        Server& server = *static_cast<Server*>(p_pCls);
        auto* request = static_cast<Server::Request*>(*p_ppRequest);
        if (request == nullptr) {
            // The headers are in: check them before any of the body is taken.
            request = new Server::Request;
            *p_ppRequest = request;
            request->method = p_szMethod;
            request->path = p_szUrl;
            return server.checkHeaders(p_pConnection, *request) == MHD_YES ? MHD_YES : MHD_NO;
        }
        if (*p_pUploadSize != 0) {
            // A body beyond the bound (one sent in chunks, whose length was not
            // told first) is counted, not kept, and answered with 413 once it
            // ends; a flood is cut off (libmicrohttpd cannot answer in mid-body).
            const size_t size = *p_pUploadSize;
            *p_pUploadSize = 0;
            request->received += size;
            if (request->received > kMaxBodyBytes + kMaxDiscardBytes) return MHD_NO;
            if (request->received <= kMaxBodyBytes) request->body.append(p_szUpload, size);
            return MHD_YES;
        }
        if (request->refused) return MHD_YES;
        if (request->received > kMaxBodyBytes) {
            return server.refuse(p_pConnection, MHD_HTTP_CONTENT_TOO_LARGE,
                                 "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)") ==
                           MHD_YES
                       ? MHD_YES
                       : MHD_NO;
        }
        // An exception of a library below (JSON, allocation) ends in a 500, never in the C library's loop.
        try {
            return server.dispatch(p_pConnection, *request) == MHD_YES ? MHD_YES : MHD_NO;
        } catch (const std::exception&) {
            return server.refuse(p_pConnection, MHD_HTTP_INTERNAL_SERVER_ERROR, "internal error") == MHD_YES ? MHD_YES
                                                                                                             : MHD_NO;
        }
    }

    // The request line is in, before libmicrohttpd parses its query: a request
    // with more parameters than the bound would exhaust the connection's
    // memory there, and libmicrohttpd would then neither answer nor close.
    // It is answered here, straight on the socket (nothing else has been
    // written for this request), and the sending side closed.
    static void* onUri(void* p_pCls, const char* p_szUri, MHD_Connection* p_pConnection) {
        Server& server = *static_cast<Server*>(p_pCls);
        const char* query = strchr(p_szUri, '?');
        unsigned arguments = 0;
        if (query != nullptr) {
            arguments = 1;
            for (const char* c = query; *c != '\0'; ++c) arguments += *c == '&';
        }
        if (arguments <= kMaxQueryArguments) return nullptr;
        std::lock_guard<std::mutex> lock(server.m_objMutex);
        Server::Connection* connection = Server::connectionOf(p_pConnection);
        if (connection == nullptr || connection->fd == MHD_INVALID_SOCKET) return nullptr;
        connection->manyArguments = true;
        const std::string body = errorBody("more than " + std::to_string(kMaxQueryArguments) + " query parameters");
        const std::string answer =
            "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Type: "
            "application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        if (send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            // The client reads nothing: it is closed all the same.
        }
        shutdown(connection->fd, SHUT_WR);
        return nullptr;
    }

    static void onCompleted(void* p_pCls, MHD_Connection* p_pConnection, void** p_ppRequest,
                            MHD_RequestTerminationCode) {
        Server& server = *static_cast<Server*>(p_pCls);
        delete static_cast<Server::Request*>(*p_ppRequest);
        *p_ppRequest = nullptr;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info == nullptr || info->socket_context == nullptr) return;
        std::lock_guard<std::mutex> lock(server.m_objMutex);
        auto* connection = static_cast<Server::Connection*>(info->socket_context);
        connection->since = Clock::now();
        connection->arrived = false;
        connection->busy = false;
        connection->proven = false;
    }

    static void onConnection(void* p_pCls, MHD_Connection* p_pConnection, void** p_ppSocket,
                             MHD_ConnectionNotificationCode p_eCode) {
        Server& server = *static_cast<Server*>(p_pCls);
        std::lock_guard<std::mutex> lock(server.m_objMutex);
        if (p_eCode == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* connection =
                new Server::Connection{info != nullptr ? info->connect_fd : MHD_INVALID_SOCKET, Clock::now()};
            const MHD_ConnectionInfo* peer = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            if (peer != nullptr && peer->client_addr != nullptr && peer->client_addr->sa_family == AF_INET)
                connection->client = reinterpret_cast<const sockaddr_in*>(peer->client_addr)->sin_addr.s_addr;
            server.m_setConnections.insert(connection);
            ++server.m_mapClients[connection->client];
            *p_ppSocket = connection;
            server.admit(connection);
        } else {
            auto* connection = static_cast<Server::Connection*>(*p_ppSocket);
            if (connection == nullptr) return;
            if (connection->reclaimed) {
                --server.m_nReclaimed;
            } else if (--server.m_mapClients[connection->client] == 0) {
                server.m_mapClients.erase(connection->client);
            }
            server.m_setConnections.erase(connection);
            delete connection;
            *p_ppSocket = nullptr;
        }
    }
};

Server::Server(Workbench& p_objWorkbench, Feed& p_objFeed, ServerOptions p_stOptions)
    : m_objWorkbench(p_objWorkbench), m_objFeed(p_objFeed), m_stOptions(std::move(p_stOptions)) {}

Server::~Server() { stop(); }

void Server::route(const std::string& p_strPrefix, RouteHandler p_fnHandler) {
    m_vecRoutes.emplace_back(p_strPrefix, std::move(p_fnHandler));
}

void Server::routeGetWithLogin(const std::string& p_strPath, const std::string& p_strRealm,
                               const std::string& p_strUser, const std::string& p_strPassword,
                               RouteHandler p_fnHandler) {
    m_vecLoginRoutes.push_back({p_strPath, p_strRealm, p_strUser, p_strPassword, std::move(p_fnHandler)});
}

bool Server::start(std::string& p_strError) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_stOptions.port));
    if (inet_pton(AF_INET, m_stOptions.address.c_str(), &address.sin_addr) != 1) {
        p_strError = "not an IPv4 address: " + m_stOptions.address;
        return false;
    }
    m_strDigestRandom = randomBytes(32);
    m_strOpaque = makeToken();
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    m_pDaemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ServerCallbacks::onRequest, this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE, kPoolThreads, MHD_OPTION_CONNECTION_LIMIT,
        kConnections + kReclaimHeadroom, MHD_OPTION_URI_LOG_CALLBACK, &ServerCallbacks::onUri, this,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemoryBytes, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED,
        &ServerCallbacks::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::onConnection, this,
        MHD_OPTION_DIGEST_AUTH_RANDOM, m_strDigestRandom.size(), m_strDigestRandom.data(), MHD_OPTION_NONCE_NC_SIZE,
        1000u, MHD_OPTION_END);
    if (m_pDaemon == nullptr) {
        p_strError = "cannot listen on " + m_stOptions.address + ":" + std::to_string(m_stOptions.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_pDaemon, MHD_DAEMON_INFO_BIND_PORT);
    m_nPort = info != nullptr ? info->port : m_stOptions.port;
    m_objFeed.setOnAdd([this] { wakeWaiters(); });
    m_bStopping = false;
    m_objWatchdog = std::thread([this] { watchdog(); });
    return true;
}

void Server::stop() {
    if (m_pDaemon == nullptr) return;
    m_objFeed.setOnAdd(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        m_bStopping = true;
    }
    m_objWatchCv.notify_all();
    if (m_objWatchdog.joinable()) m_objWatchdog.join();
    // Long polls answer at once (the server is stopping); the daemon may not
    // stop while a connection is suspended.
    wakeWaiters();
    MHD_quiesce_daemon(m_pDaemon);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_objMutex);
            if (m_nSuspended == 0) break;
        }
        if (Clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MHD_stop_daemon(m_pDaemon);
    m_pDaemon = nullptr;
}

bool Server::hostAllowed(const std::string& p_strHost, bool p_bPortOptional) const {
    const std::string port = ":" + std::to_string(m_nPort);
    std::string name = p_strHost;
    if (name.size() > port.size() && name.compare(name.size() - port.size(), port.size(), port) == 0) {
        name.resize(name.size() - port.size());
    } else if (m_nPort != 80 && (!p_bPortOptional || name.find(':') != std::string::npos)) {
        return false;
    }
    if (name == m_stOptions.address) return true;
    const bool wildcard = m_stOptions.address == "0.0.0.0";
    if (lower(name) == "localhost") return wildcard || isLoopbackAddress(m_stOptions.address);
    // Every address means any of the machine's addresses, as a literal: a name
    // could be anyone's (DNS rebinding).
    return wildcard && isIpv4(name);
}

int Server::answer(MHD_Connection* p_pConnection, const Reply& p_stReply, const char* p_szCache) {
    MHD_Response* response = MHD_create_response_from_buffer(
        p_stReply.body.size(), const_cast<char*>(p_stReply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, p_stReply.type.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, p_szCache);
    for (const auto& h : kSecurityHeaders) MHD_add_response_header(response, h.first, h.second);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info != nullptr && info->socket_context != nullptr) {
        std::lock_guard<std::mutex> lock(m_objMutex);
        auto* connection = static_cast<Connection*>(info->socket_context);
        if (++connection->requests >= kRequestsPerConnection || m_bStopping || !connection->proven)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result rc = MHD_queue_response(p_pConnection, static_cast<unsigned>(p_stReply.status), response);
    MHD_destroy_response(response);
    return rc;
}

int Server::refuse(MHD_Connection* p_pConnection, int p_nStatus, const std::string& p_strMessage) {
    Reply reply;
    reply.status = p_nStatus;
    reply.body = errorBody(p_strMessage);
    return answer(p_pConnection, reply);
}

Server::Connection* Server::connectionOf(MHD_Connection* p_pConnection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
}

void Server::admit(Connection* p_pConnection) {
    while (m_mapClients[p_pConnection->client] > kConnectionsPerClient) {
        Connection* other = victim(p_pConnection, true);
        reclaim(other != nullptr ? other : p_pConnection);
        if (other == nullptr) return;
    }
    while (m_setConnections.size() - m_nReclaimed > kConnections) {
        Connection* other = victim(p_pConnection, false);
        reclaim(other != nullptr ? other : p_pConnection);
        if (other == nullptr) return;
    }
}

// The connection whose slot goes to p_pNew: of its client's own (p_bSameClient)
// or else of the client holding most: its oldest idle one (kept alive after
// an answer, or not yet sent a request), else its oldest with an unproven
// request in progress; a proven request in progress is never cut. Null when
// there is none.
Server::Connection* Server::victim(const Connection* p_pNew, bool p_bSameClient) const {
    auto pick = [&](bool p_bAnyClient, uint32_t p_nClient) {
        Connection* best = nullptr;
        int bestRank = 2;
        for (Connection* c : m_setConnections) {
            if (c == p_pNew || c->reclaimed || (!p_bAnyClient && c->client != p_nClient)) continue;
            const int rank = c->busy ? (c->proven ? 2 : 1) : 0;
            if (rank > 1) continue;
            if (rank < bestRank || (rank == bestRank && c->since < best->since)) {
                best = c;
                bestRank = rank;
            }
        }
        return best;
    };
    if (p_bSameClient) return pick(false, p_pNew->client);
    uint32_t largest = p_pNew->client;
    unsigned most = 0;
    for (const auto& client : m_mapClients) {
        if (client.second > most) {
            most = client.second;
            largest = client.first;
        }
    }
    Connection* found = pick(false, largest);
    return found != nullptr ? found : pick(true, 0);
}

void Server::reclaim(Connection* p_pConnection) {
    p_pConnection->reclaimed = true;
    ++m_nReclaimed;
    if (--m_mapClients[p_pConnection->client] == 0) m_mapClients.erase(p_pConnection->client);
    if (p_pConnection->fd != MHD_INVALID_SOCKET) shutdown(p_pConnection->fd, SHUT_RDWR);
}

bool Server::digestOk(MHD_Connection* p_pConnection, const char* p_szRealm, const std::string& p_strUser,
                      const std::string& p_strPassword, bool& p_bStale) {
    p_bStale = false;
    const std::map<std::string, std::string> parameters =
        digestParameters(header(p_pConnection, MHD_HTTP_HEADER_AUTHORIZATION));
    // The response is an MD5 digest: a claim of another algorithm is not taken for one.
    auto algorithm = parameters.find("algorithm");
    if (algorithm != parameters.end() && lower(algorithm->second) != "md5") return false;
    const int rc = MHD_digest_auth_check2(p_pConnection, p_szRealm, p_strUser.c_str(), p_strPassword.c_str(),
                                          kNonceSeconds, MHD_DIGEST_ALG_MD5);
    if (rc != MHD_YES) {
        p_bStale = rc == MHD_INVALID_NONCE;
        return false;
    }
    // libmicrohttpd takes a (nonce, nc) again within its window: each is taken
    // once here, per client nonce. libmicrohttpd gives every challenge of one
    // second and path the same nonce, so two clients (or one client's two
    // connections) may count from 1 with it; the client nonce is part of the
    // response, so a replay cannot change it.
    auto nonce = parameters.find("nonce");
    auto cnonce = parameters.find("cnonce");
    auto count = parameters.find("nc");
    if (nonce == parameters.end() || cnonce == parameters.end() || count == parameters.end() ||
        count->second.size() != 8 || count->second.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const auto nc = static_cast<uint32_t>(strtoul(count->second.c_str(), nullptr, 16));
    if (!m_objDigestCounters.take(nonce->second + '\n' + cnonce->second, nc, Clock::now())) {
        p_bStale = true;
        return false;
    }
    return true;
}

// Once the headers are in: the checks, before any of the body is taken.
int Server::checkHeaders(MHD_Connection* p_pConnection, Request& p_stRequest) {
    auto deny = [&](int p_nStatus, const std::string& p_strMessage) {
        p_stRequest.refused = true;
        return refuse(p_pConnection, p_nStatus, p_strMessage);
    };
    bool manyArguments = false;
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        Connection* connection = connectionOf(p_pConnection);
        if (connection != nullptr) {
            connection->busy = true;
            connection->proven = false;
            manyArguments = connection->manyArguments;
        }
    }
    if (manyArguments)
        return deny(MHD_HTTP_URI_TOO_LONG, "more than " + std::to_string(kMaxQueryArguments) + " query parameters");
    // Headers a request may have once: two of them (or a length with chunks)
    // would let the server and a proxy before it read different requests.
    std::vector<HeaderCount> counts = {
        {MHD_HTTP_HEADER_HOST, 0}, {MHD_HTTP_HEADER_CONTENT_LENGTH, 0}, {MHD_HTTP_HEADER_TRANSFER_ENCODING, 0}};
    MHD_get_connection_values(p_pConnection, MHD_HEADER_KIND, &countHeader, &counts);
    if (counts[0].count > 1 || counts[1].count > 1 || counts[2].count > 1)
        return deny(MHD_HTTP_BAD_REQUEST, "a header given twice (Host, Content-Length or Transfer-Encoding)");
    if (counts[1].count > 0 && counts[2].count > 0)
        return deny(MHD_HTTP_BAD_REQUEST, "Content-Length with Transfer-Encoding");
    for (auto& r : m_vecRoutes)
        if (p_stRequest.path.compare(0, r.first.size(), r.first) == 0) p_stRequest.route = &r.second;
    for (const LoginRoute& r : m_vecLoginRoutes)
        if (p_stRequest.path == r.path) p_stRequest.loginRoute = &r;
    if (p_stRequest.loginRoute != nullptr) p_stRequest.route = nullptr;
    const std::string host = header(p_pConnection, MHD_HTTP_HEADER_HOST);
    if (!hostAllowed(host, p_stRequest.route != nullptr || p_stRequest.loginRoute != nullptr)) {
        return deny(MHD_HTTP_FORBIDDEN, host.empty() ? "no Host given"
                                                     : "Host \"" + host + "\" is not this server's (" +
                                                           m_stOptions.address + ":" + std::to_string(m_nPort) + ")");
    }
    p_stRequest.api = p_stRequest.route == nullptr && p_stRequest.path.compare(0, 5, "/api/") == 0;
    const bool post = p_stRequest.method == MHD_HTTP_METHOD_POST;

    auto prove = [&] {
        std::lock_guard<std::mutex> lock(m_objMutex);
        Connection* connection = connectionOf(p_pConnection);
        if (connection != nullptr) connection->proven = true;
    };
    const LoginRoute* login = p_stRequest.loginRoute;
    if (login != nullptr || (p_stRequest.route == nullptr && !m_stOptions.password.empty())) {
        const char* realm = login != nullptr ? login->realm.c_str() : kRealm;
        const std::string user = login != nullptr ? login->user : std::string(kUser);
        const std::string& password = login != nullptr ? login->password : m_stOptions.password;
        bool stale = false;
        if (!digestOk(p_pConnection, realm, user, password, stale)) {
            const std::string body = errorBody((login != nullptr ? "this resource asks for its login (user \""
                                                                 : "this workbench asks for its password (user \"") +
                                               user + "\")");
            MHD_Response* response =
                MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
            if (response == nullptr) return MHD_NO;
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
            for (const auto& h : kSecurityHeaders) MHD_add_response_header(response, h.first, h.second);
            const MHD_Result queued = MHD_queue_auth_fail_response2(p_pConnection, realm, m_strOpaque.c_str(), response,
                                                                    stale ? MHD_YES : MHD_NO, MHD_DIGEST_ALG_MD5);
            MHD_destroy_response(response);
            p_stRequest.refused = true;
            return queued;
        }
        prove();
    }
    const bool token = sameSecret(header(p_pConnection, kTokenHeader), m_stOptions.token);
    if (token) prove();
    if (p_stRequest.api) {
        if (!token)
            return deny(MHD_HTTP_FORBIDDEN, "missing or wrong token: open the address sensor-workbench printed");
        if (hasHeader(p_pConnection, "Origin") && header(p_pConnection, "Origin") != "http://" + host) {
            return deny(MHD_HTTP_FORBIDDEN,
                        "cross-origin request refused (Origin " + header(p_pConnection, "Origin") + ")");
        }
        const std::string type = mediaTypeOf(header(p_pConnection, MHD_HTTP_HEADER_CONTENT_TYPE));
        if (post && type != "application/json") {
            return deny(MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                        "the API takes application/json, not " + (type.empty() ? std::string("no type") : type));
        }
    }
    const std::string length = header(p_pConnection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty() && (length.size() > 9 || strtoul(length.c_str(), nullptr, 10) > kMaxBodyBytes)) {
        return deny(MHD_HTTP_CONTENT_TOO_LARGE,
                    "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)");
    }
    return MHD_YES;
}

// Once the whole request is in: its answer.
int Server::dispatch(MHD_Connection* p_pConnection, Request& p_stRequest) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(p_pConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info != nullptr && info->socket_context != nullptr) {
        std::lock_guard<std::mutex> lock(m_objMutex);
        static_cast<Connection*>(info->socket_context)->arrived = true;
    }
    if (p_stRequest.loginRoute != nullptr) {
        if (p_stRequest.method != MHD_HTTP_METHOD_GET)
            return refuse(p_pConnection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET is served here");
        return answer(p_pConnection, p_stRequest.loginRoute->handler({p_stRequest.path, "", ""}), "no-store");
    }
    if (p_stRequest.route != nullptr) {
        if (p_stRequest.method != MHD_HTTP_METHOD_POST)
            return refuse(p_pConnection, MHD_HTTP_METHOD_NOT_ALLOWED, "only POST is served here");
        return answer(p_pConnection,
                      (*p_stRequest.route)(
                          {p_stRequest.path, header(p_pConnection, MHD_HTTP_HEADER_CONTENT_TYPE), p_stRequest.body}));
    }
    if (p_stRequest.api) return api(p_pConnection, p_stRequest);
    if (p_stRequest.method == MHD_HTTP_METHOD_GET) {
        const std::string path = p_stRequest.path == "/" ? "/index.html" : p_stRequest.path;
        for (size_t i = 0; i < kAssetCount; ++i) {
            if (path != kAssets[i].path) continue;
            Reply reply;
            reply.body.assign(reinterpret_cast<const char*>(kAssets[i].bytes), kAssets[i].size);
            reply.type = mediaType(kAssets[i].path);
            return answer(p_pConnection, reply, "no-cache");
        }
    }
    return refuse(p_pConnection, MHD_HTTP_NOT_FOUND,
                  "no such resource: " + p_stRequest.method + " " + p_stRequest.path);
}

int Server::api(MHD_Connection* p_pConnection, Request& p_stRequest) {
    if (p_stRequest.method == MHD_HTTP_METHOD_GET) {
        if (p_stRequest.path == "/api/feed") return feed(p_pConnection, p_stRequest);
        for (const auto& g : kGets)
            if (p_stRequest.path == g.first) return answer(p_pConnection, (m_objWorkbench.*g.second)());
    } else if (p_stRequest.method == MHD_HTTP_METHOD_POST) {
        for (const auto& p : kPosts)
            if (p_stRequest.path == p.first) return answer(p_pConnection, (m_objWorkbench.*p.second)(p_stRequest.body));
    }
    return refuse(p_pConnection, MHD_HTTP_NOT_FOUND,
                  "no such resource: " + p_stRequest.method + " " + p_stRequest.path);
}

// GET /api/feed?since=N: the entries after N; with wait=S (seconds) and none
// yet, the answer waits up to S seconds for the next entry (a long poll).
int Server::feed(MHD_Connection* p_pConnection, Request& p_stRequest) {
    const char* since = MHD_lookup_connection_value(p_pConnection, MHD_GET_ARGUMENT_KIND, "since");
    const char* wait = MHD_lookup_connection_value(p_pConnection, MHD_GET_ARGUMENT_KIND, "wait");
    const std::string sinceText = since != nullptr ? since : "";
    if (p_stRequest.waited) {
        std::lock_guard<std::mutex> lock(m_objMutex);
        --m_nSuspended;
    } else if (wait != nullptr) {
        const std::string w = wait;
        if (w.empty() || w.size() > 2 || w.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(w) > kMaxWaitSeconds) {
            return refuse(p_pConnection, MHD_HTTP_BAD_REQUEST,
                          "\"wait\" must be a number of seconds, 0 to " + std::to_string(kMaxWaitSeconds));
        }
        const Reply now = m_objWorkbench.feed(sinceText);
        const bool nothing = now.status == 200 && m_objFeed.lastSeq() <= strtoull(sinceText.c_str(), nullptr, 10);
        if (nothing && std::stoi(w) > 0) {
            std::lock_guard<std::mutex> lock(m_objMutex);
            if (!m_bStopping && m_objFeed.lastSeq() <= strtoull(sinceText.c_str(), nullptr, 10)) {
                p_stRequest.waited = true;
                ++m_nSuspended;
                Connection* connection = connectionOf(p_pConnection);
                const uint32_t client = connection != nullptr ? connection->client : 0;
                // A client's oldest poll beyond its bound answers now (nothing new): polls never fill the slots.
                unsigned waiting = 0;
                for (const Waiter& other : m_vecWaiters) waiting += other.client == client;
                if (waiting >= kLongPollsPerClient) {
                    for (auto it = m_vecWaiters.begin(); it != m_vecWaiters.end(); ++it) {
                        if (it->client != client) continue;
                        MHD_resume_connection(it->connection);
                        m_vecWaiters.erase(it);
                        break;
                    }
                }
                m_vecWaiters.push_back({p_pConnection, Clock::now() + std::chrono::seconds(std::stoi(w)), client});
                MHD_suspend_connection(p_pConnection);
                return MHD_YES;
            }
        }
    }
    return answer(p_pConnection, m_objWorkbench.feed(sinceText));
}

void Server::wakeWaiters() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    for (const Waiter& w : m_vecWaiters) MHD_resume_connection(w.connection);
    m_vecWaiters.clear();
}

void Server::watchdog() {
    std::unique_lock<std::mutex> lock(m_objMutex);
    while (!m_objWatchCv.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_bStopping; })) {
        const Clock::time_point now = Clock::now();
        // A request that has not arrived whole in time: its connection is shut
        // (the server closes it as the client had).
        for (Connection* c : m_setConnections) {
            if (!c->arrived && now - c->since > std::chrono::seconds(kRequestSeconds) && c->fd != MHD_INVALID_SOCKET)
                shutdown(c->fd, SHUT_RDWR);
        }
        // Long polls whose wait is over answer with nothing new.
        std::vector<Waiter> keep;
        for (const Waiter& w : m_vecWaiters) {
            if (now >= w.until) {
                MHD_resume_connection(w.connection);
            } else {
                keep.push_back(w);
            }
        }
        m_vecWaiters.swap(keep);
    }
}

}  // namespace workbench
