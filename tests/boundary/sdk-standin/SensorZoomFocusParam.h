// Stand-in of a camera SDK's zoom/focus lock settings (boundary stage): the
// lock switch among settings the project's platform/SensorZoomFocusParam.h
// does not have.
#ifndef SDK_STANDIN_SENSORZOOMFOCUSPARAM_H
#define SDK_STANDIN_SENSORZOOMFOCUSPARAM_H

class SensorZoomFocusParam {
public:
    SensorZoomFocusParam() : m_nZoomSpeed(3), m_nFocusSpeed(3), m_bLockZoomFocusEnable(false), m_nReserved{} {}
    bool getLockZoomFocusEnable() const { return m_bLockZoomFocusEnable; }
    void setLockZoomFocusEnable(bool enable) { m_bLockZoomFocusEnable = enable; }

private:
    int m_nZoomSpeed;
    int m_nFocusSpeed;
    bool m_bLockZoomFocusEnable;
    int m_nReserved[6];
};

#endif
