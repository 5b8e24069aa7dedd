// Stand-in of a camera SDK's video stream module header (boundary stage): the
// two operations the library calls and the stream record's accessors, over
// members of their own.
#ifndef SDK_STANDIN_VIDEOSTREAMMODULE_H
#define SDK_STANDIN_VIDEOSTREAMMODULE_H

#include <vector>

class AVStreamParam {
public:
    AVStreamParam() : m_nBitRate(0), m_nVideoHeight(0), m_nVideoWidth(0), m_nVideoEncoderType(0), m_nFrameRate(0) {}
    int getFrameRate() const { return m_nFrameRate; }
    int getVideoEncoderType() const { return m_nVideoEncoderType; }
    int getVideoHeight() const { return m_nVideoHeight; }

private:
    long long m_nBitRate;
    short m_nVideoHeight;
    short m_nVideoWidth;
    char m_nVideoEncoderType;
    int m_nFrameRate;
};

class VideoStreamModule {
public:
    VideoStreamModule();
    ~VideoStreamModule();
    int notifySensorParam(int channel, int key, int value) const;
    int getStreamParams(std::vector<AVStreamParam>& streams) const;

private:
    void* m_pSession;
    int m_nChannels;
};

#endif
