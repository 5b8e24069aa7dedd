// Platform file object. Paths are device paths; the platform decides where they live.
#ifndef PLATFORM_ZTFILE_H
#define PLATFORM_ZTFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

class ZTFile {
public:
    enum {
        modeRead = 1,
        modeWrite = 2,
        modeTruncate = 64,
    };

    ZTFile();
    ~ZTFile();  // releases a file that is still open
    ZTFile(const ZTFile&) = delete;
    ZTFile& operator=(const ZTFile&) = delete;

    // Opens a file; mode 1 reads, 66 (modeWrite | modeTruncate) creates or empties. Non-zero on success.
    int open(const char* name, unsigned char mode = modeRead);
    // Byte counts transferred, -1 when the object is not open or the call failed.
    int read(char* buffer, uint32_t size);
    int write(char* data, uint32_t size);
    // Length of the open file; 0 when not open.
    int64_t getLength();
    void close();
    FILE* getFileHandle();
    // Next line without its line end; empty at the end of the file.
    std::string ReadOneLine(FILE* handle);

private:
    FILE* m_pFile;
    std::string m_strPath;
};

#endif
