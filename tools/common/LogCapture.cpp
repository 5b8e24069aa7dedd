// The library's console lines taken through its log sink.
#include "LogCapture.h"

#include <cstdio>
#include <utility>

#include "SensorLog.h"

namespace sensortools {

LogCapture::LogCapture(Handler p_fnHandler) : m_fnHandler(std::move(p_fnHandler)) {
    setSensorLogSink(&LogCapture::deliver, this);
}

LogCapture::~LogCapture() { setSensorLogSink(nullptr, nullptr); }

void LogCapture::deliver(int p_nLevel, const char* p_szTag, const char* p_szFile, int p_nLine, const char* p_szText,
                         void* p_pContext) {
    const LogCapture* self = static_cast<const LogCapture*>(p_pContext);
    if (!self->m_fnHandler) return;
    LogLine line{p_nLevel, p_szTag != nullptr ? p_szTag : "", p_szFile != nullptr ? p_szFile : "", p_nLine,
                 p_szText != nullptr ? p_szText : ""};
    self->m_fnHandler(line);
}

LogCapture::Handler toStandardError() {
    return [](const LogLine& p_stLine) {
        if (p_stLine.strText.empty()) return;
        std::string text = p_stLine.strText;
        if (text.back() != '\n') text += '\n';
        // One write per group: lines of other threads never land inside it.
        flockfile(stderr);
        fwrite(text.data(), 1, text.size(), stderr);
        fflush(stderr);
        funlockfile(stderr);
    };
}

LogCapture::Handler discard() {
    return [](const LogLine&) {};
}

}  // namespace sensortools
