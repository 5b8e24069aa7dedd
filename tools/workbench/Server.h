// The workbench's HTTP side on libmicrohttpd: the page's files and the JSON API,
// and other handlers mounted at a path prefix, behind the checks a server
// reached by a browser needs.
//
// Every request: the Host must be the address served (or localhost when it is
// loopback), its headers fit the connection's memory, its body kMaxBodyBytes
// (chunked bodies counted as they arrive), and the whole request must arrive
// within kRequestSeconds of its first byte; a client holds at most
// kConnectionsPerClient connections, an idle keep-alive connection is closed
// after kIdleSeconds and a connection serves at most kRequestsPerConnection
// requests. The page's API (/api/...) also takes only requests carrying the
// run's token (header X-Workbench-Token), with no Origin or the server's own,
// and POSTs of application/json. With a password (a non-loopback address),
// the page and its API ask for it by HTTP digest authentication.
//
// Threads: libmicrohttpd's pool runs the handlers (kPoolThreads, event-driven,
// so a slow client holds no thread); the watchdog thread closes connections
// past their deadline and ends long polls; the feed wakes long polls from any
// thread. m_objMutex guards the connection table and the waiting polls.
#ifndef WORKBENCH_SERVER_H
#define WORKBENCH_SERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Workbench.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace workbench {

class Feed;

// Largest request body the API takes (413 beyond it).
const size_t kMaxBodyBytes = 16 * 1024;
// Of a body that grows beyond it as it arrives (chunked), this much more is
// read and dropped to answer 413; beyond that the connection is cut.
const size_t kMaxDiscardBytes = 256 * 1024;
// Memory of one connection: the request line and headers must fit in it (431 beyond).
const size_t kConnectionMemoryBytes = 32 * 1024;
// A request, from its first byte to its last, must arrive within this.
const int kRequestSeconds = 10;
// An idle connection (keep-alive between requests) is closed after this.
const int kIdleSeconds = 5;
// Connections from one address, and in all.
const unsigned kConnectionsPerClient = 96;
const unsigned kConnections = 192;
// A keep-alive connection is closed after this many requests.
const unsigned kRequestsPerConnection = 1000;
// Threads of the server's event loops.
const unsigned kPoolThreads = 4;
// Longest wait of a long poll of the feed (GET /api/feed?since=N&wait=S).
const int kMaxWaitSeconds = 30;

// A request to a handler mounted at a path prefix.
struct RoutedRequest {
    std::string path;         // "/onvif/device_service"
    std::string contentType;  // as sent, "" when none
    std::string body;
};
using RouteHandler = std::function<Reply(const RoutedRequest&)>;

struct ServerOptions {
    std::string address = "127.0.0.1";  // IPv4, "0.0.0.0" for every address
    int port = 8080;                    // 0: a free one
    std::string token;                  // required on every API request
    std::string password;               // "" none; else digest authentication of the page and API
};

class Server {
public:
    Server(Workbench& p_objWorkbench, Feed& p_objFeed, ServerOptions p_stOptions);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Mounts p_fnHandler at p_strPrefix ("/onvif/"): POSTs to paths under it go
    // to the handler with the Host check and the request bounds, without the
    // API's token, Origin and content-type checks and without the page's
    // password. Call before start.
    void route(const std::string& p_strPrefix, RouteHandler p_fnHandler);
    // Mounts p_fnHandler at exactly p_strPath for GETs, behind HTTP digest
    // authentication (MD5, as the page's) of p_strUser with p_strPassword in
    // p_strRealm, whatever the page's password; the Host check (port optional,
    // as on a routed path) and the request bounds apply, the API's token does
    // not. It is looked up before the prefix routes. Call before start.
    void routeGetWithLogin(const std::string& p_strPath, const std::string& p_strRealm, const std::string& p_strUser,
                           const std::string& p_strPassword, RouteHandler p_fnHandler);

    // Binds and serves; false with the reason in p_strError.
    bool start(std::string& p_strError);
    // The port served (the one picked when the options asked for 0).
    int port() const { return m_nPort; }
    // Ends long polls, closes every connection and stops; returns within a
    // second or so whatever the clients do.
    void stop();

    // The name the page's user is asked for with the password.
    static constexpr const char* kUser = "workbench";

private:
    struct Connection;
    struct Request;
    struct Waiter {
        MHD_Connection* connection;
        std::chrono::steady_clock::time_point until;
    };

    friend struct ServerCallbacks;  // libmicrohttpd's callbacks (Server.cpp)

    int checkHeaders(MHD_Connection* p_pConnection, Request& p_stRequest);
    int dispatch(MHD_Connection* p_pConnection, Request& p_stRequest);
    int api(MHD_Connection* p_pConnection, Request& p_stRequest);
    int answer(MHD_Connection* p_pConnection, const Reply& p_stReply, const char* p_szCache = "no-store");
    int refuse(MHD_Connection* p_pConnection, int p_nStatus, const std::string& p_strMessage);
    // The Host names the address served (or localhost on loopback) with the
    // port served. On a routed path (p_bPortOptional) the port may be left out:
    // some ONVIF clients send the address alone. A name is never taken there
    // either, so DNS rebinding stays refused.
    bool hostAllowed(const std::string& p_strHost, bool p_bPortOptional) const;
    int feed(MHD_Connection* p_pConnection, Request& p_stRequest);
    void wakeWaiters();
    void watchdog();

    Workbench& m_objWorkbench;
    Feed& m_objFeed;
    const ServerOptions m_stOptions;
    std::vector<std::pair<std::string, RouteHandler>> m_vecRoutes;
    struct LoginRoute {
        std::string path, realm, user, password;
        RouteHandler handler;
    };
    std::vector<LoginRoute> m_vecLoginRoutes;
    std::string m_strDigestRandom;
    std::string m_strOpaque;
    MHD_Daemon* m_pDaemon = nullptr;
    int m_nPort = 0;

    std::mutex m_objMutex;
    std::set<Connection*> m_setConnections;  // open connections
    std::vector<Waiter> m_vecWaiters;        // suspended long polls
    int m_nSuspended = 0;                    // long polls suspended or resumed, not yet answered
    bool m_bStopping = false;
    std::condition_variable m_objWatchCv;
    std::thread m_objWatchdog;
};

// The run's token: 32 hexadecimal digits from the system's random source.
std::string makeToken();

// An IPv4 address of this machine's loopback (127.0.0.0/8).
bool isLoopbackAddress(const std::string& p_strAddress);

}  // namespace workbench

#endif
