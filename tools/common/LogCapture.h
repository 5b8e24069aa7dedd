// The host tools' one way to take the library's console lines: through the
// library's log sink (setSensorLogSink), for the life of a LogCapture.
//
// Threads: the handler runs on the thread that logs (the sensor thread
// included), one whole line group at a time; it must be safe to call from
// any thread. One LogCapture at a time in a process.
#ifndef TOOLS_COMMON_LOGCAPTURE_H
#define TOOLS_COMMON_LOGCAPTURE_H

#include <functional>
#include <string>

namespace sensortools {

// One line group of the library, as the log sink hands it over.
struct LogLine {
    int nLevel;           // SensorLogLevel
    std::string strTag;   // "[sensor dbg]", "" for an unconditional line
    std::string strFile;  // source file name
    int nLine;
    std::string strText;  // the text as standard output would show it, without colours
};

class LogCapture {
public:
    using Handler = std::function<void(const LogLine&)>;
    // Installs the sink; every line group goes to p_fnHandler until the end of the object.
    explicit LogCapture(Handler p_fnHandler);
    // Puts the library's lines back on standard output; when it returns no
    // thread runs the handler any more.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    static void deliver(int p_nLevel, const char* p_szTag, const char* p_szFile, int p_nLine, const char* p_szText,
                        void* p_pContext);
    Handler m_fnHandler;
};

// A handler that writes each group to standard error as it is (a line end
// added when the group lacks one), whole.
LogCapture::Handler toStandardError();
// A handler that drops every group.
LogCapture::Handler discard();

}  // namespace sensortools

#endif
