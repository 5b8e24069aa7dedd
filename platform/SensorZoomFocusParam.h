// Platform zoom/focus lock settings.
#ifndef PLATFORM_SENSORZOOMFOCUSPARAM_H
#define PLATFORM_SENSORZOOMFOCUSPARAM_H

class SensorZoomFocusParam {
public:
    SensorZoomFocusParam() : m_bLockZoomFocusEnable(false) {}
    // True while zoom and focus commands are held back.
    bool getLockZoomFocusEnable() const { return m_bLockZoomFocusEnable; }
    void setLockZoomFocusEnable(bool enable) { m_bLockZoomFocusEnable = enable; }

private:
    bool m_bLockZoomFocusEnable;
};

#endif
