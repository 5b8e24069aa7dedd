// Benchmarks of the settings workbench, over HTTP on loopback against the real
// program on a working copy of the sample device: the time from a change
// request to the new picture being served, its parts, the picture's rendering
// and encoding alone (in this process), the values against the cheapest
// answer, 64 keep-alive clients at once, the server's memory, and the ONVIF endpoint's
// requests beside the page's JSON requests doing the same.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HostControls.h"
#include "Jpeg.h"

#include "Sha1.h"

extern char** environ;

namespace {

const char* const kOnvifUser = "bench";
const char* const kOnvifPassword = "bench password";

// The workbench program, started once for all benchmarks.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string token;  // the run's token, from the serving line
    std::thread drain;
    std::string passwordFile;

    bool start(const char* p_szProgram) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // ONVIF on, for the user kOnvifUser with the password in a file of this run.
        const char* tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench-onvif.XXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) return false;
        passwordFile = dir + "/password";
        std::ofstream(passwordFile) << kOnvifPassword << "\n";
        const char* argv[] = {p_szProgram,          "--listen", "127.0.0.1:0",
                              "--onvif-user",       kOnvifUser, "--onvif-password-file",
                              passwordFile.c_str(), nullptr};
        int rc = posix_spawn(&pid, p_szProgram, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) return false;
        // The serving line names the port.
        FILE* in = fdopen(out[0], "r");
        char line[4096];
        while (fgets(line, sizeof line, in) != nullptr) {
            const char* at = strstr(line, "serving http://127.0.0.1:");
            if (at != nullptr) {
                port = atoi(at + strlen("serving http://127.0.0.1:"));
                const char* mark = strstr(at, "#token=");
                if (mark != nullptr) token.assign(mark + strlen("#token="), strcspn(mark + strlen("#token="), " "));
                break;
            }
        }
        // The rest of its output is read and dropped, so that it never blocks on a full pipe.
        drain = std::thread([in] {
            char rest[4096];
            while (fgets(rest, sizeof rest, in) != nullptr) {
            }
            fclose(in);
        });
        return port > 0;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (drain.joinable()) drain.join();
        if (!passwordFile.empty()) {
            unlink(passwordFile.c_str());
            rmdir(passwordFile.substr(0, passwordFile.rfind('/')).c_str());
        }
    }

    // A field of /proc/PID/status in bytes ("VmRSS", "VmHWM").
    long memory(const char* p_szField) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string name;
        long kib = 0;
        while (in >> name) {
            if (name == std::string(p_szField) + ":") {
                in >> kib;
                return kib * 1024;
            }
            in.ignore(1 << 16, '\n');
        }
        return -1;
    }
};

Server g_server;

// A keep-alive client of the server, sending the token.
struct BenchClient : httplib::Client {
    BenchClient() : httplib::Client("127.0.0.1", g_server.port) {
        set_keep_alive(true);
        set_tcp_nodelay(true);
        set_default_headers({{"X-Workbench-Token", g_server.token}});
    }
};

bool post(httplib::Client& p_objClient, const std::string& p_strBody) {
    auto res = p_objClient.Post("/api/live", p_strBody, "application/json");
    return res && res->status == 200;
}

// A lean keep-alive HTTP/1.1 client for the benchmarks whose floor is the
// picture's rendering and encoding: it reads an answer in large blocks, so that
// what is timed is the server's work. (httplib's client reads 4 KiB a call and
// polls before each: about 0.4 ms of a 250 KiB picture, a browser's cost it is not.)
// Answers must carry a Content-Length, as the workbench's do.
class LeanClient {
public:
    LeanClient() : m_vecBuffer(1 << 20) {}
    ~LeanClient() {
        if (m_nFd >= 0) close(m_nFd);
    }
    LeanClient(const LeanClient&) = delete;
    LeanClient& operator=(const LeanClient&) = delete;

    // Sends one request and reads its answer whole; returns the status (0 when
    // the exchange failed) and the body's size in p_nBodyBytes.
    // p_strHeaders: more header lines (each ending in CRLF); p_pHead: the answer's head.
    int request(const char* p_szMethod, const char* p_szPath, const std::string& p_strBody, size_t& p_nBodyBytes,
                const std::string& p_strHeaders = "", std::string* p_pHead = nullptr) {
        if (m_nFd < 0 && !connectToServer()) return 0;
        std::string head = std::string(p_szMethod) + " " + p_szPath +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(g_server.port) +
                           "\r\nX-Workbench-Token: " + g_server.token + "\r\n" + p_strHeaders;
        if (!p_strBody.empty())
            head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(p_strBody.size()) + "\r\n";
        head += "\r\n" + p_strBody;
        if (!sendAll(head)) return 0;
        // The head of the answer, then as much of the body as it says.
        size_t have = 0, headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            if (have == m_vecBuffer.size() || !receive(have)) return 0;
            headEnd = std::string_view(m_vecBuffer.data(), have).find("\r\n\r\n");
        }
        const std::string answerHead(m_vecBuffer.data(), headEnd);
        if (p_pHead != nullptr) *p_pHead = answerHead;
        const int status = answerHead.size() > 12 ? atoi(answerHead.c_str() + 9) : 0;
        long length = -1;
        bool closing = false;  // the server ends the connection after this answer
        for (size_t at = answerHead.find("\r\n"); at != std::string::npos; at = answerHead.find("\r\n", at + 2)) {
            const char* line = answerHead.c_str() + at + 2;
            if (strncasecmp(line, "Content-Length:", 15) == 0) length = atol(line + 15);
            if (strncasecmp(line, "Connection: close", 17) == 0) closing = true;
        }
        if (length < 0 || headEnd + 4 + static_cast<size_t>(length) > m_vecBuffer.size()) return 0;
        const size_t total = headEnd + 4 + static_cast<size_t>(length);
        while (have < total)
            if (!receive(have)) return 0;
        p_nBodyBytes = static_cast<size_t>(length);
        if (closing) disconnect();
        return status;
    }

private:
    bool connectToServer() {
        m_nFd = socket(AF_INET, SOCK_STREAM, 0);
        if (m_nFd < 0) return false;
        int one = 1;
        setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(g_server.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_nFd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
        disconnect();
        return false;
    }
    void disconnect() {
        close(m_nFd);
        m_nFd = -1;
    }
    bool sendAll(const std::string& p_strData) {
        for (size_t sent = 0; sent < p_strData.size();) {
            ssize_t n = send(m_nFd, p_strData.data() + sent, p_strData.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Appends what arrives to the buffer (bounded by its size).
    bool receive(size_t& p_nHave) {
        ssize_t n = recv(m_nFd, m_vecBuffer.data() + p_nHave, m_vecBuffer.size() - p_nHave, 0);
        if (n <= 0) return false;
        p_nHave += static_cast<size_t>(n);
        return true;
    }

    int m_nFd = -1;
    std::vector<char> m_vecBuffer;
};

bool post(LeanClient& p_objClient, const std::string& p_strBody) {
    size_t bytes = 0;
    return p_objClient.request("POST", "/api/live", p_strBody, bytes) == 200;
}

size_t picture(LeanClient& p_objClient) {
    size_t bytes = 0;
    return p_objClient.request("GET", "/api/picture", "", bytes) == 200 ? bytes : 0;
}

// A change of brightness (alternating 40 and 60), then the new picture.
void BM_WorkbenchChangeToPicture(benchmark::State& state) {
    LeanClient client;
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        if (!post(client, std::string("{\"34\": ") + (++i % 2 ? "40" : "60") + "}")) {
            state.SkipWithError("the live change failed");
            break;
        }
        bytes = picture(client);
        if (bytes == 0) {
            state.SkipWithError("no picture");
            break;
        }
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WorkbenchChangeToPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts: the live change alone, the picture alone.
void BM_WorkbenchLiveChange(benchmark::State& state) {
    LeanClient client;
    int i = 0;
    for (auto _ : state)
        if (!post(client, std::string("{\"34\": ") + (++i % 2 ? "45" : "55") + "}")) state.SkipWithError("failed");
}
BENCHMARK(BM_WorkbenchLiveChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkbenchPicture(benchmark::State& state) {
    LeanClient client;
    for (auto _ : state)
        if (picture(client) == 0) state.SkipWithError("no picture");
}
BENCHMARK(BM_WorkbenchPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rendering and encoding one picture alone, in this process: the floor of a
// change's new picture.
void BM_PictureRenderEncode(benchmark::State& state) {
    host::resetSimulation();
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        host::ispSetValue(0, 34, ++i % 2 ? 40 : 60);
        std::vector<uint8_t> png;
        if (!host::encodePng(host::renderPicture(0), png)) state.SkipWithError("cannot encode");
        bytes = png.size();
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PictureRenderEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The ONVIF snapshot ----

// MD5 (RFC 1321), for the snapshot's HTTP digest login.
std::string md5Hex(const std::string& p_strText) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                              14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    std::string m = p_strText;
    const uint64_t bits = static_cast<uint64_t>(m.size()) * 8;
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 0; i < 8; ++i) m += static_cast<char>(bits >> (8 * i));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[16];
        for (size_t i = 0; i < 16; ++i) {
            w[i] = 0;
            for (size_t b = 0; b < 4; ++b)
                w[i] |= static_cast<uint32_t>(static_cast<uint8_t>(m[block + 4 * i + b])) << (8 * b);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t sum = a + f + k[i] + w[g];
            b = b + ((sum << r[i]) | (sum >> (32 - r[i])));
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    char out[33];
    for (size_t i = 0; i < 16; ++i)
        snprintf(out + 2 * i, 3, "%02x", static_cast<unsigned>((h[i / 4] >> (8 * (i % 4))) & 0xff));
    return out;
}

// A client of the snapshot with the ONVIF user's digest login (MD5, qop auth):
// challenged once, it then sends each request with the next nonce count, as a
// VMS polling snapshots does; a stale nonce is challenged again.
class SnapshotClient {
public:
    // The JPEG's size, 0 when it was not served.
    size_t get() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            size_t bytes = 0;
            std::string head;
            const int status = m_objClient.request("GET", kPath, "", bytes, authorization(), &head);
            if (status == 200) return bytes;
            if (status != 401 || !challenge(head)) return 0;
        }
        return 0;
    }

private:
    static constexpr const char* kPath = "/onvif/snapshot.jpg";

    static std::string field(const std::string& p_strHead, const std::string& p_strName) {
        const size_t at = p_strHead.find(p_strName + "=\"");
        if (at == std::string::npos) return "";
        const size_t start = at + p_strName.size() + 2;
        return p_strHead.substr(start, p_strHead.find('"', start) - start);
    }
    bool challenge(const std::string& p_strHead) {
        m_strRealm = field(p_strHead, "realm");
        m_strNonce = field(p_strHead, "nonce");
        m_strOpaque = field(p_strHead, "opaque");
        m_nCount = 0;
        return !m_strNonce.empty();
    }
    std::string authorization() {
        if (m_strNonce.empty()) return "";
        char nc[9];
        snprintf(nc, sizeof nc, "%08x", ++m_nCount);
        const std::string cnonce = "bench" + std::to_string(m_nCount);
        const std::string ha1 = md5Hex(std::string(kOnvifUser) + ":" + m_strRealm + ":" + kOnvifPassword);
        const std::string ha2 = md5Hex(std::string("GET:") + kPath);
        const std::string response = md5Hex(ha1 + ":" + m_strNonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        return std::string("Authorization: Digest username=\"") + kOnvifUser + "\", realm=\"" + m_strRealm +
               "\", nonce=\"" + m_strNonce + "\", uri=\"" + kPath + "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce +
               "\", response=\"" + response + "\", opaque=\"" + m_strOpaque + "\", algorithm=MD5\r\n";
    }

    LeanClient m_objClient;
    std::string m_strRealm, m_strNonce, m_strOpaque;
    unsigned m_nCount = 0;
};

// GET of the ONVIF snapshot (a JPEG of the picture in force) with the digest login.
void BM_OnvifSnapshot(benchmark::State& state) {
    SnapshotClient client;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = client.get();
        if (bytes == 0) {
            state.SkipWithError("no snapshot");
            break;
        }
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OnvifSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rendering the picture and encoding it as the snapshot's JPEG, in this
// process: the snapshot's floor.
void BM_SnapshotRenderEncode(benchmark::State& state) {
    host::resetSimulation();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> jpeg;
        if (!workbench::encodeJpeg(host::renderPicture(0), workbench::kSnapshotQuality, jpeg))
            state.SkipWithError("cannot encode");
        bytes = jpeg.size();
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotRenderEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values in force against the cheapest answer of the API.
void BM_WorkbenchValues(benchmark::State& state) {
    BenchClient client;
    for (auto _ : state) {
        auto res = client.Get("/api/values");
        if (!res || res->status != 200) state.SkipWithError("no values");
    }
}
BENCHMARK(BM_WorkbenchValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkbenchSimulation(benchmark::State& state) {
    BenchClient client;
    for (auto _ : state) {
        auto res = client.Get("/api/simulation");
        if (!res || res->status != 200) state.SkipWithError("no simulation");
    }
}
BENCHMARK(BM_WorkbenchSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();

// One request path asked by 64 keep-alive clients at once, 10 requests each:
// the time for all of them (the values against the cheapest answer, under many pages).
void keepAlive64(benchmark::State& state, const char* p_szPath) {
    const int kClients = 64, kRequests = 10;
    for (auto _ : state) {
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
        clients.reserve(kClients);
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&failed, p_szPath] {
                BenchClient client;
                for (int r = 0; r < kRequests; ++r) {
                    auto res = client.Get(p_szPath);
                    if (!res || res->status != 200) ++failed;
                }
            });
        }
        for (std::thread& t : clients) t.join();
        if (failed.load() != 0) state.SkipWithError("requests unanswered");
    }
}
void BM_WorkbenchValues64(benchmark::State& state) { keepAlive64(state, "/api/values"); }
BENCHMARK(BM_WorkbenchValues64)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_WorkbenchSimulation64(benchmark::State& state) { keepAlive64(state, "/api/simulation"); }
BENCHMARK(BM_WorkbenchSimulation64)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 keep-alive clients at once, 20 requests each: the time for all of them,
// and how many were not answered (the goal: none).
void BM_WorkbenchKeepAlive64(benchmark::State& state) {
    const int kClients = 64, kRequests = 20;
    int unanswered = 0, requests = 0;
    for (auto _ : state) {
        requests += kClients * kRequests;
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
        clients.reserve(kClients);
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&failed] {
                BenchClient client;
                for (int r = 0; r < kRequests; ++r) {
                    auto res = client.Get("/api/simulation");
                    if (!res || res->status != 200) ++failed;
                }
            });
        }
        for (std::thread& t : clients) t.join();
        unanswered += failed.load();
    }
    state.counters["requests"] = requests;
    state.counters["unanswered"] = unanswered;
}
BENCHMARK(BM_WorkbenchKeepAlive64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The server's memory after the benchmarks above: resident now and at its peak,
// measured around a catalogue request (the largest JSON answer).
void BM_WorkbenchMemory(benchmark::State& state) {
    BenchClient client;
    for (auto _ : state) {
        auto res = client.Get("/api/catalogue");
        if (!res || res->status != 200) state.SkipWithError("no catalogue");
    }
    state.counters["rss_bytes"] = static_cast<double>(g_server.memory("VmRSS"));
    state.counters["peak_rss_bytes"] = static_cast<double>(g_server.memory("VmHWM"));
}
BENCHMARK(BM_WorkbenchMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- ONVIF beside the page's JSON ----

// Each ONVIF request carries a fresh token, and the endpoint admits a bounded
// number of them within its replay window (4096): the two comparisons below
// send 2 x 3 x 300 of them, whatever the repetitions of the other benchmarks.
const int kOnvifIterations = 300;
const int kOnvifRepetitions = 3;

// A SOAP request with a fresh UsernameToken (digest), as a client sends it.
std::string onvifRequest(const std::string& p_strBody) {
    static unsigned long s_nNonce = 0;
    std::string nonce = "bench-nonce-" + std::to_string(++s_nNonce);
    char created[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string digest = sensoronvif::base64Encode(sensoronvif::sha1(nonce + created + kOnvifPassword));
    return std::string(
               "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Header><Security "
               "xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
               "<UsernameToken><Username>") +
           kOnvifUser +
           "</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest + "</Password><Nonce>" + sensoronvif::base64Encode(nonce) +
           "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
           created + "</Created></UsernameToken></Security></s:Header><s:Body>" + p_strBody + "</s:Body></s:Envelope>";
}

// Runs p_fnOnvif and p_fnJson once per iteration, each timed on its own; the
// counters give both times and their ratio (ONVIF / JSON).
template <typename Onvif, typename Json>
void compare(benchmark::State& state, Onvif p_fnOnvif, Json p_fnJson) {
    using Clock = std::chrono::steady_clock;
    Clock::duration onvif{}, json{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        if (!p_fnOnvif()) {
            state.SkipWithError("the ONVIF request failed");
            break;
        }
        Clock::time_point t1 = Clock::now();
        if (!p_fnJson()) {
            state.SkipWithError("the JSON request failed");
            break;
        }
        onvif += t1 - t0;
        json += Clock::now() - t1;
    }
    double n = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    double onvifMs = std::chrono::duration<double, std::milli>(onvif).count() / n;
    double jsonMs = std::chrono::duration<double, std::milli>(json).count() / n;
    state.counters["onvif_ms"] = onvifMs;
    state.counters["json_ms"] = jsonMs;
    state.counters["ratio"] = jsonMs > 0 ? onvifMs / jsonMs : 0;
}

// GetImagingSettings round trip beside GET /api/values (the values in force).
void BM_OnvifGetImagingSettingsVsJsonValues(benchmark::State& state) {
    BenchClient client;  // the page's requests carry the run's token; ONVIF ignores it
    const std::string get =
        "<GetImagingSettings xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\">"
        "<VideoSourceToken>VideoSource_1</VideoSourceToken></GetImagingSettings>";
    compare(
        state,
        [&] {
            auto res = client.Post("/onvif/imaging_service", onvifRequest(get), "application/soap+xml");
            return res && res->status == 200;
        },
        [&] {
            auto res = client.Get("/api/values");
            return res && res->status == 200;
        });
}
BENCHMARK(BM_OnvifGetImagingSettingsVsJsonValues)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kOnvifIterations)
    ->Repetitions(kOnvifRepetitions);

// SetImagingSettings of the brightness, applied without saving (ForcePersistence
// false), until its answer (the value has reached the ISP by then), beside the
// page's live change of the same key (POST /api/live).
void BM_OnvifSetImagingSettingsVsJsonLive(benchmark::State& state) {
    BenchClient client;  // the page's requests carry the run's token; ONVIF ignores it
    int i = 0;
    compare(
        state,
        [&] {
            std::string set =
                "<SetImagingSettings xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\">"
                "<VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings><tt:Brightness>" +
                std::string(++i % 2 ? "41" : "59") +
                "</tt:Brightness></ImagingSettings><ForcePersistence>false</ForcePersistence>"
                "</SetImagingSettings>";
            auto res = client.Post("/onvif/imaging_service", onvifRequest(set), "application/soap+xml");
            return res && res->status == 200;
        },
        [&] { return post(client, std::string("{\"34\": ") + (i % 2 ? "42" : "58") + "}"); });
}
BENCHMARK(BM_OnvifSetImagingSettingsVsJsonLive)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kOnvifIterations)
    ->Repetitions(kOnvifRepetitions);

}  // namespace

int main(int argc, char** argv) {
    if (!g_server.start(WORKBENCH_PATH)) {
        fprintf(stderr, "bench_workbench: cannot start %s\n", WORKBENCH_PATH);
        g_server.stop();
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("workbench", WORKBENCH_PATH);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.stop();
    return 0;
}
