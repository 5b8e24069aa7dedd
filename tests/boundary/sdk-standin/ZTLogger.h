// Stand-in of a camera SDK's error-log writer header (boundary stage).
#ifndef SDK_STANDIN_ZTLOGGER_H
#define SDK_STANDIN_ZTLOGGER_H

class ZTLogger {
public:
    ZTLogger();
    ~ZTLogger();
    bool init(const char* path, int maxSize, int maxFiles);
    bool writeLog(const char* tag, const char* text);

private:
    char m_szPath[128];
    void* m_pSink;
    long long m_nWritten;
};

#endif
