// Platform video stream module: parameter notifications and the list of streams.
#ifndef PLATFORM_VIDEOSTREAMMODULE_H
#define PLATFORM_VIDEOSTREAMMODULE_H

#include <vector>

class AVStreamParam {
public:
    AVStreamParam() : m_nFrameRate(0), m_nVideoEncoderType(0), m_nVideoHeight(0) {}
    AVStreamParam(int frameRate, int encoderType, int height)
        : m_nFrameRate(frameRate), m_nVideoEncoderType(encoderType), m_nVideoHeight(height) {}
    int getFrameRate() const { return m_nFrameRate; }
    int getVideoEncoderType() const { return m_nVideoEncoderType; }
    int getVideoHeight() const { return m_nVideoHeight; }

private:
    int m_nFrameRate;
    int m_nVideoEncoderType;
    int m_nVideoHeight;
};

class VideoStreamModule {
public:
    VideoStreamModule();
    ~VideoStreamModule();
    // Tells the module that a sensor parameter changed; 0 when accepted.
    int notifySensorParam(int channel, int key, int value) const;
    // Fills one entry per stream; 0 on success.
    int getStreamParams(std::vector<AVStreamParam>& streams) const;
};

#endif
