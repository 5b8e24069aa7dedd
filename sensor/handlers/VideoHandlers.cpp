// Key handlers that tell the video stream module as well as (or instead of) the ISP:
// wide dynamic range, image offset, stabilisation, panorama tuning, mirror and beaway.
//
// They run on the caller's thread (a client under m_objMutex, or the sensor
// thread during a switch) and take no lock.
#include "ISensorController.h"
#include "diag/SensorDiag.h"

namespace {

// While beaway is on, mirror modes 1 and 2 are exchanged; every other value is sent as it is.
u32 exchangeMirror(u32 p_nMirror, u32 p_nBeaway) {
    if (p_nBeaway == 0) return p_nMirror;
    if (p_nMirror == 1) return 2;
    if (p_nMirror == 2) return 1;
    return p_nMirror;
}

int valueAt(const void* p_pVal) { return *static_cast<const int*>(p_pVal); }

}  // namespace

// Wide dynamic range: the video module is told before the ISP, between the
// notifications 2370 = 0 and 2370 = 1. Returns the video module's answer to the
// key. Where the option is not offered, the value becomes 0 and nothing is sent.
int ISensorController::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (!m_bShowWDRFalg.load()) {
        *static_cast<int*>(p_pVal) = 0;
        return 0;
    }
    notifyToVideo(SNS_VIDEO_WDR_CHANGING, 0);
    int nRet = notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    SNS_CHECK(SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal));
    notifyToVideo(SNS_VIDEO_WDR_CHANGING, 1);
    return nRet;
}

// Image offset: ISP first, then the video module; returns the video module's answer.
int ISensorController::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_CHECK(SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal));
    return notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
}

// Digital stabilisation: video module first, then the ISP; returns the ISP result.
int ISensorController::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_CHECK_TEXT((SNS_SUCCESS == notifyToVideo(p_nKey, *static_cast<u32*>(p_pVal))),
                   "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)");
    return doIaCmd(p_nKey, p_nDir, p_pVal);
}

// Panorama stitching settings go to the video module only; always 0.
int ISensorController::doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nDir;
    int nKey = static_cast<int>(p_nKey);
    int nVal = valueAt(p_pVal);
    SNS_CHECK(SNS_SUCCESS == notifyToVideo(nKey, nVal));
    return 0;
}

// Mirror: sends the mirror value, exchanged while the current scheme stores
// beaway on, to the video module and the ISP. The caller's value stays the
// user's. Returns the ISP result.
int ISensorController::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    const u32 nGiven = static_cast<u32>(valueAt(p_pVal));
    u32 nBeaway = 0;
    getKeyValFromCache(static_cast<u32>(m_nCurScheme.load()), KEY_BEAWAY, nBeaway);
    u32 nMirror = exchangeMirror(nGiven, nBeaway);
    SNS_DBG("nMirror(%u --> %u), nBeaway:%u\n", nGiven, nMirror, nBeaway);
    SNS_CHECK(SNS_SUCCESS == notifyToVideo(p_nKey, nMirror));
    return doIaCmd(p_nKey, p_nDir, &nMirror);
}

// Beaway: re-sends the current scheme's mirror (exchanged when beaway goes on)
// to the video module, then beaway to the video module and the ISP. Returns the
// ISP result. Where the option is not offered, the value becomes 0 and nothing is sent.
int ISensorController::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    if (!getshowBeawayFalg()) {
        *static_cast<int*>(p_pVal) = 0;
        return 0;
    }
    u32 nBeaway = static_cast<u32>(valueAt(p_pVal));
    u32 nMirror = 0;
    getKeyValFromCache(static_cast<u32>(m_nCurScheme.load()), KEY_MIRROR, nMirror);
    nMirror = exchangeMirror(nMirror, nBeaway);
    SNS_CHECK(SNS_SUCCESS == notifyToVideo(IA_CMD_UI_MIRROR, nMirror));
    SNS_CHECK(SNS_SUCCESS == notifyToVideo(p_nKey, nBeaway));
    return doIaCmd(p_nKey, p_nDir, &nBeaway);
}
