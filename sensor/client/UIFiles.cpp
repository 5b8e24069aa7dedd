// UI description files: the capability-trimmed style and the per-language texts.
#include <string>

#include "ISensorController.h"
#include "SensorFile.h"
#include "diag/SensorDiag.h"
#include "locking/ControllerLock.h"

namespace {

// The table record for a language id: the first one with that id, else the
// first record (the default); null when the table is empty.
const UIFileInfo* findUIFile(const SysConfig& p_stSysConf, int p_nLanguageId) {
    if (p_stSysConf.pstUIFile == nullptr || p_stSysConf.nUIFileSum == 0) return nullptr;
    for (u32 i = 0; i < p_stSysConf.nUIFileSum; ++i) {
        if (p_stSysConf.pstUIFile[i].nLanguageId == static_cast<u32>(p_nLanguageId)) return &p_stSysConf.pstUIFile[i];
    }
    return &p_stSysConf.pstUIFile[0];
}

std::string textOrEmpty(const char* p_szText) { return p_szText != nullptr ? std::string(p_szText) : std::string(); }

}  // namespace

// Copy of the common file text of a language (the default record's for ids
// the table does not list; empty without a table or text). Locks.
std::string ISensorController::getUICommonFile(int p_nLanguageId) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("LanguageId(%d)\n", p_nLanguageId);
    const UIFileInfo* pFile = findUIFile(m_stSysConf, p_nLanguageId);
    return pFile != nullptr ? textOrEmpty(pFile->szCommonFile) : std::string();
}

// Copy of the language file text of a language, chosen as getUICommonFile chooses. Locks.
std::string ISensorController::getUILanguageFile(int p_nLanguageId) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("LanguageId(%d)\n", p_nLanguageId);
    const UIFileInfo* pFile = findUIFile(m_stSysConf, p_nLanguageId);
    return pFile != nullptr ? textOrEmpty(pFile->szLanguageFile) : std::string();
}

// The merged style trimmed afresh to the sensor's capabilities and the WDR
// flag, as XML text; after a failed trimming, whatever text it left. Locks
// (the mutex stays held while the ISP is asked).
std::string ISensorController::getUIStyleFile() {
    SNS_LOCK_CONTROLLER();
    std::string strTmp;
    SNS_CHECK_TEXT(SNS_SUCCESS == getDnaStyle(m_nCameraID.load(), m_stSysConf.szUIStyle, strTmp, m_bShowWDRFalg.load()),
                   "SNS_SUCCESS == getDnaStyle(m_nCameraID,m_stSysConf.szUIStyle, strTmp,m_bShowWDRFalg)");
    SNS_INFO("%s\n", strTmp.c_str());
    return strTmp;
}
