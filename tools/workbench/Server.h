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
// No client can lock another out by holding connections: only a request that
// proves itself (the run's token, or the password) keeps its connection
// alive, every other answer closes it; when a client's count or the total
// reaches its bound, the new connection takes the slot of the oldest one that
// holds no proven request in progress (idle ones first, the largest client's
// first); a client has at most kLongPollsPerClient long polls waiting. A
// request with two Host or Content-Length headers, or Content-Length with
// chunked, is answered 400; one with more than kMaxQueryArguments query
// parameters 414.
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
#include <cstdint>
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
// Of those, this many more may be open while the server closes the ones it reclaimed.
const unsigned kReclaimHeadroom = 64;
// Long polls of one client waiting at once (a new one ends its oldest).
const unsigned kLongPollsPerClient = 32;
// Query parameters of a request (414 beyond).
const unsigned kMaxQueryArguments = 64;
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
        uint32_t client;  // the IPv4 address of the connection
    };
    // The (nonce, nc) pairs of digest logins taken, so that none is taken twice.
    class DigestCounters {
    public:
        // True when the count is new for this nonce (the server's and the client's, joined)
        // and records it; false for one taken before, or a nonce beyond the bound.
        bool take(const std::string& p_strNonce, uint32_t p_nCount, std::chrono::steady_clock::time_point p_tNow);

    private:
        struct Seen {
            std::chrono::steady_clock::time_point first;
            uint32_t floor = 0;        // every count up to it is taken
            std::set<uint32_t> above;  // counts taken above the floor
        };
        std::mutex m_objMutex;
        std::map<std::string, Seen> m_mapNonces;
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
    // A new connection takes its slot (m_objMutex held): the one of another
    // connection that has none of it, or none.
    void admit(Connection* p_pConnection);
    // The connection's own record (its socket context), or null.
    static Connection* connectionOf(MHD_Connection* p_pConnection);
    Connection* victim(const Connection* p_pNew, bool p_bSameClient) const;
    void reclaim(Connection* p_pConnection);
    // A digest login (the page's, or a login route's) checked, each (nonce, nc) taken once:
    // p_bStale when the client should retry with a new nonce.
    bool digestOk(MHD_Connection* p_pConnection, const char* p_szRealm, const std::string& p_strUser,
                  const std::string& p_strPassword, bool& p_bStale);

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

    std::map<uint32_t, unsigned> m_mapClients;  // connections of each client not reclaimed
    unsigned m_nReclaimed = 0;                  // connections reclaimed, not yet closed
    DigestCounters m_objDigestCounters;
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
