// Platform error-log writer.
#ifndef PLATFORM_ZTLOGGER_H
#define PLATFORM_ZTLOGGER_H

#include <string>

class ZTLogger {
public:
    ZTLogger();
    ~ZTLogger();
    // Log file (device path), the size in bytes at which it rotates and the number of files kept.
    bool init(const char* path, int maxSize, int maxFiles);
    // Adds one text to the log under a tag.
    bool writeLog(const char* tag, const char* text);

private:
    std::string m_strPath;
    int m_nMaxSize;
    int m_nMaxFiles;
};

#endif
