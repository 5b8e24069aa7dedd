// Benchmarks of the settings workbench, over HTTP on loopback against the real
// program on a working copy of the sample device: the time from a change
// request to the new picture being served, its parts, the picture's rendering
// and encoding alone (in this process), the values against the cheapest
// answer, 64 keep-alive clients at once, and the server's memory.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostControls.h"

extern char** environ;

namespace {

// The workbench program, started once for all benchmarks.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string token;  // the run's token, from the serving line
    std::thread drain;

    bool start(const char* p_szProgram) {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {p_szProgram, "--listen", "127.0.0.1:0", nullptr};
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

size_t picture(httplib::Client& p_objClient) {
    auto res = p_objClient.Get("/api/picture");
    return res && res->status == 200 ? res->body.size() : 0;
}

// A change of brightness (alternating 40 and 60), then the new picture.
void BM_WorkbenchChangeToPicture(benchmark::State& state) {
    BenchClient client;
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
    BenchClient client;
    int i = 0;
    for (auto _ : state)
        if (!post(client, std::string("{\"34\": ") + (++i % 2 ? "45" : "55") + "}")) state.SkipWithError("failed");
}
BENCHMARK(BM_WorkbenchLiveChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkbenchPicture(benchmark::State& state) {
    BenchClient client;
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

// 64 keep-alive clients at once, 20 requests each: the time for all of them,
// and how many were not answered (the goal: none).
void BM_WorkbenchKeepAlive64(benchmark::State& state) {
    const int kClients = 64, kRequests = 20;
    int unanswered = 0, requests = 0;
    for (auto _ : state) {
        requests += kClients * kRequests;
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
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
