// The tests' way to the controller's start-up steps, which the camera
// application does not see: a key map or a parameter store built on its own,
// without the style pipeline of init, LPR mode as init would detect it, the
// system configuration record to fill by hand, and the views of internal state
// that only tests read. Header only, so that the bench
// and the fuzz targets use it too without the test libraries.
//
// Threads: as the steps themselves, on a controller that is not started (or
// whose sensor thread cannot run beside the call).
#ifndef TESTS_SUPPORT_ISENSORCONTROLLERTESTACCESS_H
#define TESTS_SUPPORT_ISENSORCONTROLLERTESTACCESS_H

#include "ISensorController.h"

class ISensorControllerTestAccess {
public:
    // The key-command map as init builds it; released again by releaseKeyCmdMap.
    static void buildKeyCmdMap(ISensorController& p_objController) { p_objController.buildKeyCmdMap(); }
    static void releaseKeyCmdMap(ISensorController& p_objController) { p_objController.releaseKeyCmdMap(); }

    // The whole store as init leaves it, from a given factory list: buffers,
    // list, block, scheme files (loaded or created), scratch array. False
    // (nothing built) when the size does not fit.
    static bool buildStoreFromFactory(ISensorController& p_objController, u32 p_nSchemeSum, const KeyVal* p_pFactory,
                                      u32 p_nCount) {
        return p_objController.buildStoreFromFactory(p_nSchemeSum, p_pFactory, p_nCount);
    }
    // Undoes every step of the store (safe when nothing is built).
    static void releaseStore(ISensorController& p_objController) { p_objController.releaseStore(); }

    // LPR mode as init detects it; the store then creates scheme 1 with LPR values.
    static void setLprMode(ISensorController& p_objController, bool p_bLprMode) {
        p_objController.setLprMode(p_bLprMode);
    }

    // The system configuration record, writable (init fills it with initSysConf).
    static SysConfig& sysConfig(ISensorController& p_objController) { return p_objController.m_stSysConf; }

    // Read-only views of state that only the tests look at: the scratch array of
    // the text interface, the factory values (null before the store is built),
    // and the sensor thread's last schedule result (255 before any).
    static const KeyVal* scratchArray(const ISensorController& p_objController) {
        return p_objController.m_pstKeyValTmp;
    }
    static const KeyVal* factoryArray(const ISensorController& p_objController) { return p_objController.m_pFctKeyVal; }
    static u32 lastSchedule(const ISensorController& p_objController) { return p_objController.m_nLastSchedule.load(); }
};

#endif
