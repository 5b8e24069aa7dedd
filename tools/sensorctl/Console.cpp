// A stdout that remembers whether the last character written ended a line, and
// leaves out escape sequences when it is not a terminal.
#include "Console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

namespace sensorctl {

namespace {

// Written and read under the lock of the stdout stream; atomic as well, because
// thread checkers do not see the stream's lock.
std::atomic<bool> g_bAtLineStart(true);
std::atomic<bool> g_bStripEscapes(false);
std::atomic<int> g_nQuietLookups(0);
// The tool's main thread: its commands run there (static initialisation runs on it).
const std::thread::id g_idMain = std::this_thread::get_id();

// Where the escape filter stands between writes: in text, after an ESC, or
// inside a control sequence ("ESC [" parameters, then one final byte).
enum EscapeState { kText, kEscape, kSequence };
std::atomic<int> g_nEscapeState(kText);

const char kEsc = '\x1b';

// The bytes of p_pData without escape sequences; a sequence cut between two
// writes is left out across them.
std::string withoutEscapes(const char* p_pData, size_t p_nSize) {
    std::string out;
    out.reserve(p_nSize);
    int state = g_nEscapeState.load(std::memory_order_relaxed);
    for (size_t i = 0; i < p_nSize; ++i) {
        const unsigned char c = static_cast<unsigned char>(p_pData[i]);
        switch (state) {
            case kText:
                if (c == static_cast<unsigned char>(kEsc)) {
                    state = kEscape;
                } else {
                    out += static_cast<char>(c);
                }
                break;
            case kEscape:
                state = c == '[' ? kSequence : kText;  // other escapes are two bytes
                break;
            case kSequence:
                if (c >= 0x40 && c <= 0x7e) state = kText;  // the final byte
                break;
        }
    }
    g_nEscapeState.store(state, std::memory_order_relaxed);
    return out;
}

bool writeAll(const char* p_pData, size_t p_nSize) {
    size_t done = 0;
    while (done < p_nSize) {
        ssize_t n = write(STDOUT_FILENO, p_pData + done, p_nSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ssize_t writeThrough(void*, const char* p_pData, size_t p_nSize) {
    if (inQuietLookup()) return static_cast<ssize_t>(p_nSize);
    std::string filtered;
    if (g_bStripEscapes.load(std::memory_order_relaxed)) {
        filtered = withoutEscapes(p_pData, p_nSize);
        p_pData = filtered.data();
    }
    const size_t nSize = g_bStripEscapes.load(std::memory_order_relaxed) ? filtered.size() : p_nSize;
    if (!writeAll(p_pData, nSize)) return -1;
    if (nSize > 0) g_bAtLineStart.store(p_pData[nSize - 1] == '\n', std::memory_order_relaxed);
    return static_cast<ssize_t>(p_nSize);
}

}  // namespace

QuietLookup::QuietLookup() {
    fflush(stdout);  // what came before is shown
    g_nQuietLookups.fetch_add(1);
}
QuietLookup::~QuietLookup() {
    fflush(stdout);  // what the look-up printed is left out
    g_nQuietLookups.fetch_sub(1);
}

void noteTerminalWrite(bool p_bAtLineStart) {
    flockfile(stdout);
    fflush(stdout);
    g_bAtLineStart.store(p_bAtLineStart, std::memory_order_relaxed);
    funlockfile(stdout);
}

bool onMainThread() { return std::this_thread::get_id() == g_idMain; }
bool inQuietLookup() { return g_nQuietLookups.load() > 0 && onMainThread(); }

sensortools::LogCapture::Handler libraryLinesToStandardError() {
    const sensortools::LogCapture::Handler toError = sensortools::toStandardError();
    return [toError](const sensortools::LogLine& p_stLine) {
        if (!inQuietLookup()) toError(p_stLine);
    };
}

void installConsole(bool p_bStripEscapes) {
    g_bStripEscapes.store(p_bStripEscapes);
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
