// Stand-in of a camera SDK's file object header (boundary stage): the
// operations the library calls, over a descriptor, a stream and a path buffer.
#ifndef SDK_STANDIN_ZTFILE_H
#define SDK_STANDIN_ZTFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

class ZTFile {
public:
    enum {
        modeRead = 1,
        modeWrite = 2,
        modeAppend = 4,
        modeTruncate = 64,
    };

    ZTFile();
    ~ZTFile();
    ZTFile(const ZTFile&) = delete;
    ZTFile& operator=(const ZTFile&) = delete;

    int open(const char* name, unsigned char mode = modeRead);
    int read(char* buffer, uint32_t size);
    int write(char* data, uint32_t size);
    int64_t getLength();
    void close();
    FILE* getFileHandle();
    std::string ReadOneLine(FILE* handle);

private:
    int m_nDescriptor;
    unsigned char m_nMode;
    char m_szPath[256];
    FILE* m_pStream;
};

#endif
