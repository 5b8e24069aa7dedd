// Debug level, console line groups (to standard output or the application's log
// sink), error-log copies and failed-check reports.

// The abort of a failed check must work in every build, so the assertion
// routine's declaration is taken whatever NDEBUG says.
#undef NDEBUG
#include <assert.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "SensorLog.h"
#include "ZTFile.h"
#include "ZTLogger.h"
#include "diag/SensorDiag.h"
#include "files/SensorFsOps.h"

std::atomic<int> g_nDebugLevel(1);
std::atomic<bool> g_bEnAssert(false);

namespace {

const char* const kDebugSignFile = "/mnt/mtd/sign/Debug.sign";
const char* const kErrorLogFile = "/mnt/mtd/log/SensorError.log";
const int kErrorLogSize = 10240;
const int kErrorLogFiles = 3;
// Every text bound for the error log is formatted into a buffer of this size.
const size_t kLogTextSize = 500;
// An unconditional line of up to this many bytes, its end included, is formatted without a heap block.
const size_t kShortPrintSize = 256;

const char* const kTagDbg = "[sensor dbg]";
const char* const kTagInfo = "[sensor info]";
const char* const kTagWarn = "[sensor warn]";
const char* const kTagErr = "[sensor err]";
const char* const kTagAssert = "[sensor assert]";

const int kCheckColour = 31;

// Source file name without its directories, as located lines show it.
const char* baseName(const char* path) {
    if (path == nullptr) return "";
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Formats a whole text of any length (for the console). Leaves args unused,
// so the caller can format the same arguments again.
std::string vformatWhole(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    vsnprintf(&text[0], text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string formatWhole(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatWhole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformatWhole(format, args);
    va_end(args);
    return text;
}

// A text for the error log: formatted into the fixed buffer, cut at its end.
struct LogText {
    char sz[kLogTextSize];
};

// Leaves args unused, like vformatWhole.
void vformatLogText(LogText& out, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    vsnprintf(out.sz, sizeof(out.sz), format, copy);
    va_end(copy);
}

void formatLogText(LogText& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void formatLogText(LogText& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformatLogText(out, format, args);
    va_end(args);
}

// ---- The log sink -------------------------------------------------------------
//
// The installed sink lives in one of two slots; g_pSink points at it (null: the
// lines go to standard output). A log point registers in the slot's user count,
// checks that the slot is still the installed one, and only then reads and calls
// it; the setter publishes the other slot and waits until the count of the slot
// it replaced drops to zero. So after setSensorLogSink returns, no thread runs
// the previous callback any more, and the slot just left is free for the next
// change. Log points take no lock and never wait. A log point reached from
// inside the callback (a callback that logs back into the library) prints to
// standard output instead of calling it again, and a change of the sink from
// inside the callback is refused (it would wait for its own caller): neither
// can deadlock. Setters queue on g_objSinkSetter, which no log point takes.

struct SinkSlot {
    std::atomic<SensorLogSink> pfnSink{nullptr};
    std::atomic<void*> pContext{nullptr};
    std::atomic<int> nUsers{0};
};

SinkSlot g_aSinkSlots[2];
std::atomic<SinkSlot*> g_pSink(nullptr);
std::mutex g_objSinkSetter;
// Set while this thread runs the callback.
thread_local bool t_bInSink = false;

// Hands one line group to the installed sink; false when there is none (or
// the line comes from inside the sink), so that the caller prints it.
bool deliverToSink(int level, const char* tag, const SnsLocation& where, const char* text) {
    if (t_bInSink) return false;
    SinkSlot* slot = g_pSink.load();
    while (slot != nullptr) {
        slot->nUsers.fetch_add(1);
        SinkSlot* now = g_pSink.load();
        if (now == slot) break;
        slot->nUsers.fetch_sub(1);
        slot = now;
    }
    if (slot == nullptr) return false;
    SensorLogSink sink = slot->pfnSink.load(std::memory_order_relaxed);
    void* context = slot->pContext.load(std::memory_order_relaxed);
    t_bInSink = true;
    sink(level, tag, baseName(where.file), where.line, text, context);
    t_bInSink = false;
    slot->nUsers.fetch_sub(1);
    return true;
}

// Prints one colour group (prefix, content, reset, in one write), or hands the
// content to the sink.
void printGroup(int level, const char* tag, const SnsLocation& where, int colour, const std::string& content) {
    if (deliverToSink(level, tag, where, content.c_str())) return;
    std::string group = formatWhole("\e[%dm\e[%dm", 0, colour);
    group += content;
    group += "\e[0m";
    fputs(group.c_str(), stdout);
}

std::string locatedLine(const char* tag, const SnsLocation& where) {
    return formatWhole("%s file:%s fun:%s line:%d\n", tag, baseName(where.file), where.function, where.line);
}

// Opens the error log for one group.
void initErrorLog(ZTLogger& logger) { logger.init(kErrorLogFile, kErrorLogSize, kErrorLogFiles); }

struct LevelRule {
    const char* tag;
    int above;      // printed when the level is above this
    int sinkLevel;  // SensorLogLevel
};

LevelRule levelRule(SnsLevel level) {
    switch (level) {
        case SNS_LEVEL_DBG:
            return {kTagDbg, 5, SENSOR_LOG_DBG};
        case SNS_LEVEL_ERR:
            return {kTagErr, 5, SENSOR_LOG_ERR};
        case SNS_LEVEL_INFO:
            return {kTagInfo, 6, SENSOR_LOG_INFO};
        case SNS_LEVEL_WARN:
            return {kTagWarn, 3, SENSOR_LOG_WARN};
    }
    return {kTagDbg, 5, SENSOR_LOG_DBG};
}

void checkFailed(const SnsLocation& where, const char* condition, const char* detailFormat, va_list* detailArgs) {
    const char* file = baseName(where.file);

    // Group 1: location and condition.
    updateDebugLevel();
    if (g_nDebugLevel.load(std::memory_order_relaxed) >= 0) {
        printGroup(SENSOR_LOG_ASSERT, kTagAssert, where, kCheckColour,
                   locatedLine(kTagAssert, where) + formatWhole("%s   ~~~Assertion failed.\n", condition));
        ZTLogger logger;
        initErrorLog(logger);
        LogText text;
        formatLogText(text, "file:%s fun:%s line:%d\n", file, where.function, where.line);
        logger.writeLog(kTagAssert, text.sz);
        formatLogText(text, "%s   ~~~Assertion failed.\n", condition);
        logger.writeLog(kTagAssert, text.sz);
    }

    // Group 2: the detail (empty when the check has none).
    updateDebugLevel();
    if (g_nDebugLevel.load(std::memory_order_relaxed) >= 0) {
        LogText text;
        text.sz[0] = '\0';
        std::string detail;
        if (detailFormat != nullptr) {
            detail = vformatWhole(detailFormat, *detailArgs);
            vformatLogText(text, detailFormat, *detailArgs);
        }
        printGroup(SENSOR_LOG_ASSERT, kTagAssert, where, kCheckColour, detail);
        ZTLogger logger;
        initErrorLog(logger);
        logger.writeLog(kTagAssert, text.sz);
    }

    if (g_bEnAssert.load(std::memory_order_relaxed)) {
        // The report must reach the console before the process goes.
        fflush(stdout);
        __assert_fail("bRet", file, static_cast<unsigned int>(where.line), where.signature);
    }
}

// Reads the next line of a switch file into out without its line end ("\n", and
// a "\r" before it), keeping at most kDebugSignLineChars characters. Returns false
// when the line is longer: then only its first characters were read and the
// stream stands inside the line. A log point thus reads a bounded amount,
// whatever the file holds.
bool readSignLine(FILE* handle, std::string& out) {
    out.clear();
    if (handle == nullptr) return true;
    int c;
    // One character more than kept, for a "\r" before the line end.
    while ((c = getc(handle)) != EOF && c != '\n') {
        if (out.size() > kDebugSignLineChars) {
            out.resize(kDebugSignLineChars);
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.size() <= kDebugSignLineChars) return true;
    out.resize(kDebugSignLineChars);
    return false;
}

// The number a switch-file line starts with, as atoi reads it (blanks, sign,
// digits; 0 for text); one beyond the int range reads as the nearest int.
int signNumber(const std::string& line) {
    long long n = strtoll(line.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace

// Re-reads the debug switch file: line 1 the level (empty: 1), line 2 the abort switch.
// Without the file: level 1, no abort. A file that cannot be opened changes nothing.
// Only the first kDebugSignLineChars characters of each line count; after a longer
// first line the second counts as missing.
void updateDebugLevel() {
    if (!SensorFsOps::exists(kDebugSignFile)) {
        g_nDebugLevel.store(1, std::memory_order_relaxed);
        g_bEnAssert.store(false, std::memory_order_relaxed);
        return;
    }
    ZTFile file;
    if (!file.open(kDebugSignFile, ZTFile::modeRead)) return;
    std::string level;
    std::string enAssert;
    if (readSignLine(file.getFileHandle(), level)) readSignLine(file.getFileHandle(), enAssert);
    file.close();
    g_nDebugLevel.store(level.empty() ? 1 : signNumber(level), std::memory_order_relaxed);
    g_bEnAssert.store(!enAssert.empty() && signNumber(enAssert) != 0, std::memory_order_relaxed);
}

// Prints one line group when the level allows it; warnings also go to the error log.
void snsLog(SnsLevel level, bool located, int colour, const SnsLocation& where, const char* format, ...) {
    const LevelRule rule = levelRule(level);
    updateDebugLevel();
    if (g_nDebugLevel.load(std::memory_order_relaxed) <= rule.above) return;

    va_list args;
    va_start(args, format);
    std::string content = located ? locatedLine(rule.tag, where) : std::string();
    content += vformatWhole(format, args);
    printGroup(rule.sinkLevel, rule.tag, where, colour, content);

    if (level == SNS_LEVEL_WARN) {
        ZTLogger logger;
        initErrorLog(logger);
        LogText text;
        formatLogText(text, "file:%s fun:%s line:%d\n", baseName(where.file), where.function, where.line);
        logger.writeLog(kTagWarn, text.sz);
        vformatLogText(text, format, args);
        logger.writeLog(kTagWarn, text.sz);
    }
    va_end(args);
}

// An unconditional console line: to the sink when one is installed, else printed as it is.
// A format without conversions is its own text; a short text is formatted on the
// stack, and only a longer one in a heap block of its length.
void snsPrint(const SnsLocation& where, const char* format, ...) {
    const char* text = format;
    char szShort[kShortPrintSize];
    std::string strLong;
    if (strchr(format, '%') != nullptr) {
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(szShort, sizeof(szShort), format, args);
        va_end(args);
        if (n < 0) {
            text = "";
        } else if (static_cast<size_t>(n) < sizeof(szShort)) {
            text = szShort;
        } else {
            va_start(args, format);
            strLong = vformatWhole(format, args);
            va_end(args);
            text = strLong.c_str();
        }
    }
    if (!deliverToSink(SENSOR_LOG_PRINT, "", where, text)) fputs(text, stdout);
}

// Installs the process-wide sink (null: standard output again). Waits until no
// other thread runs the sink it replaces. False, and nothing changed, when
// called from inside the sink.
bool setSensorLogSink(SensorLogSink p_pfnSink, void* p_pContext) {
    if (t_bInSink) return false;
    std::lock_guard<std::mutex> objSetter(g_objSinkSetter);
    SinkSlot* old = g_pSink.load();
    SinkSlot* next = nullptr;
    if (p_pfnSink != nullptr) {
        // The slot not in use: the previous change waited until it was left.
        next = old == &g_aSinkSlots[0] ? &g_aSinkSlots[1] : &g_aSinkSlots[0];
        next->pfnSink.store(p_pfnSink, std::memory_order_relaxed);
        next->pContext.store(p_pContext, std::memory_order_relaxed);
    }
    g_pSink.store(next);
    if (old != nullptr) {
        while (old->nUsers.load() != 0) std::this_thread::yield();
    }
    return true;
}

void snsCheckFailed(const SnsLocation& where, const char* condition) {
    checkFailed(where, condition, nullptr, nullptr);
}

void snsCheckFailed(const SnsLocation& where, const char* condition, const char* detailFormat, ...) {
    va_list args;
    va_start(args, detailFormat);
    checkFailed(where, condition, detailFormat, &args);
    va_end(args);
}
