// A stdout that remembers whether the last character written ended a line.
#include "Console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace sensorctl {

namespace {

// Written and read under the lock of the stdout stream; atomic as well, because
// thread checkers do not see the stream's lock.
std::atomic<bool> g_bAtLineStart(true);

ssize_t writeThrough(void*, const char* p_pData, size_t p_nSize) {
    size_t done = 0;
    while (done < p_nSize) {
        ssize_t n = write(STDOUT_FILENO, p_pData + done, p_nSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(n);
    }
    if (p_nSize > 0) g_bAtLineStart.store(p_pData[p_nSize - 1] == '\n', std::memory_order_relaxed);
    return static_cast<ssize_t>(p_nSize);
}

}  // namespace

void installConsole() {
    cookie_io_functions_t functions = {nullptr, writeThrough, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;  // plain stdout: lines may follow unended library output
    setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    fflush(stdout);
    stdout = stream;  // the library's printf and puts write here too
}

void printOwnLines(const std::string& p_strLines) {
    flockfile(stdout);
    fflush(stdout);
    if (!g_bAtLineStart.load(std::memory_order_relaxed)) fputc('\n', stdout);
    fputs(p_strLines.c_str(), stdout);
    fflush(stdout);
    funlockfile(stdout);
}

}  // namespace sensorctl
