// Lens, exposure and light controls: direct ISP commands, zoom ratio, iris bounds, light exclusion, shutter stepping.
//
// None of these operations takes m_objMutex itself: gate calls run without it,
// and the writes that go through setParameter take it for each write.
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "StringHandler.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// Zoom motor positions (KEY_MZ_POSITION units) of the ratios 1x to 16x.
const u32 kZoomRatioTable[] = {
    16384,  //  1x
    24576,  //  2x
    27264,  //  3x
    28672,  //  4x
    29056,  //  5x
    29440,  //  6x
    29728,  //  7x
    30016,  //  8x
    30208,  //  9x
    30400,  // 10x
    30560,  // 11x
    30720,  // 12x
    30912,  // 13x
    31104,  // 14x
    31232,  // 15x
    31424,  // 16x
};
const u32 kZoomRatios = sizeof kZoomRatioTable / sizeof kZoomRatioTable[0];

// Converts a zoom position to a ratio in thousandths, interpolating linearly
// between table entries. False for a position beyond the last entry.
bool zoomRatioOf(u32 p_nPosition, int& p_nRatio) {
    if (p_nPosition <= kZoomRatioTable[0]) {
        p_nRatio = 1000;
        return true;
    }
    for (u32 k = 1; k < kZoomRatios; ++k) {
        const u32 nLow = kZoomRatioTable[k - 1];
        const u32 nHigh = kZoomRatioTable[k];
        if (nLow < p_nPosition && p_nPosition <= nHigh) {
            p_nRatio = static_cast<int>((k + 1) * 1000 - (nHigh - p_nPosition) * 1000 / (nHigh - nLow));
            return true;
        }
    }
    return false;
}

// Iris positions: below the lowest the lowest is used; above the highest the
// ISP's "fully open" code is sent.
const int kIrisLowest = 256;
const int kIrisHighest = 25600;
const int kIrisFullyOpen = 1048576;

int boundIrisPosition(int p_nPosition) {
    if (p_nPosition < kIrisLowest) return kIrisLowest;
    if (p_nPosition > kIrisHighest) return kIrisFullyOpen;
    return p_nPosition;
}

// Exposure mode that hands the iris to manual moves.
const int kExposeModeIrisManual = 3;

// At most this many shutter values are stepped through.
const size_t kShutterValuesMax = 30;

// The ISP's shutter limit values, in the order of the range text "1 2 4 8".
std::vector<int> readShutterTable(ISensorController& p_objController) {
    int nDefault = 0;
    std::string strRange;
    p_objController.getSensorParamRange(KEY_MAX_SHUTTER, nDefault, strRange);

    std::vector<int> vecValues;
    while (vecValues.size() < kShutterValuesMax) {
        size_t nSpace = strRange.find(' ');
        int nValue = 0;
        if (nSpace == std::string::npos) {
            if (!strRange.empty()) {
                StringHandler::str2type<int>(strRange, nValue);
                vecValues.push_back(nValue);
            }
            break;
        }
        StringHandler::str2type<int>(strRange.substr(0, nSpace), nValue);
        vecValues.push_back(nValue);
        strRange.erase(0, nSpace + 1);
    }
    return vecValues;
}

// Position of the ISP's current shutter limit in the table; false when the read
// fails or the value is not in the table.
bool currentShutterIndex(ISensorController& p_objController, const std::vector<int>& p_vecTable, size_t& p_nIndex) {
    int nCurrent = 0;
    if (p_objController.doIaCmd(KEY_MAX_SHUTTER, IA_CMD_OPT_GET, &nCurrent) != SNS_SUCCESS) return false;
    for (size_t j = 0; j < p_vecTable.size(); ++j) {
        if (p_vecTable[j] == nCurrent) {
            p_nIndex = j;
            return true;
        }
    }
    return false;
}

// Light exclusion: switching one light on (value 1) first switches the other
// off when the ISP reads it as on. The switch-off is forced through to the ISP,
// since the cache may hold 0 for a light that is lit, and recorded in the scheme.
bool setLightSwitch(ISensorController& p_objController, u32 p_nOwnKey, u32 p_nOtherKey,
                    bool (ISensorController::*p_pReadOther)(int&), int p_nSwitch) {
    if (p_nSwitch == 1) {
        int nOther = 0;
        if (!(p_objController.*p_pReadOther)(nOther)) return false;
        if (nOther == 1 && p_objController.setParameterForced(p_nOtherKey, 0) != SNS_SUCCESS) return false;
    }
    return p_objController.setParameter(p_nOwnKey, p_nSwitch, true) == SNS_SUCCESS;
}

}  // namespace

// ---- Focus, zoom and iris moves -------------------------------------------

// Focus moves switch the focus mode to manual first; that result does not decide.
bool ISensorController::focusFar() {
    int nMode = 1;
    doIaCmd(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, &nMode);
    int nMove = 1;
    return doIaCmd(KEY_FOCUS_FAR, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

bool ISensorController::focusNear() {
    int nMode = 1;
    doIaCmd(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, &nMode);
    int nMove = 1;
    return doIaCmd(KEY_FOCUS_NEAR, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

// Iris moves need the manual exposure mode; they stop when it cannot be set.
// 83 and 84 are the ISP commands of KEY_IRIS_UP and KEY_IRIS_DOWN.
bool ISensorController::irisUp() {
    int nMode = kExposeModeIrisManual;
    if (doIaCmd(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, &nMode) != SNS_SUCCESS) return false;
    int nMove = 1;
    return doIaCmd(83, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

bool ISensorController::irisDown() {
    int nMode = kExposeModeIrisManual;
    if (doIaCmd(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, &nMode) != SNS_SUCCESS) return false;
    int nMove = 1;
    return doIaCmd(84, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

bool ISensorController::zoomIn() {
    int nMove = 1;
    return doIaCmd(KEY_ZOOM_IN, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

bool ISensorController::zoomOut() {
    int nMove = 1;
    return doIaCmd(KEY_ZOOM_OUT, IA_CMD_OPT_SET, &nMove) == SNS_SUCCESS;
}

// ---- Positions and modes ---------------------------------------------------

// Reads the zoom position and, when it lies within the ratio table, its ratio in
// thousandths (1000 = 1x); beyond the table the ratio is left alone.
bool ISensorController::getZoomValue(int& p_nPosition, int& p_nRatio) {
    if (doIaCmd(KEY_MZ_POSITION, IA_CMD_OPT_GET, &p_nPosition) != SNS_SUCCESS) return false;
    zoomRatioOf(static_cast<u32>(p_nPosition), p_nRatio);
    return true;
}

bool ISensorController::setZoomValue(int p_nPosition) {
    return doIaCmd(KEY_MZ_POSITION, IA_CMD_OPT_SET, &p_nPosition) == SNS_SUCCESS;
}

bool ISensorController::setPTZRunState(int p_nState) {
    return doIaCmd(IA_CMD_PTZ_RUN_STATE, IA_CMD_OPT_SET, &p_nState) == SNS_SUCCESS;
}

bool ISensorController::setFocusValue(int p_nPosition) {
    return doIaCmd(KEY_MF_POSITION, IA_CMD_OPT_SET, &p_nPosition) == SNS_SUCCESS;
}

bool ISensorController::getFocusValue(int& p_nPosition) {
    return doIaCmd(KEY_MF_POSITION, IA_CMD_OPT_GET, &p_nPosition) == SNS_SUCCESS;
}

bool ISensorController::setFocusMode(int p_nMode) {
    return doIaCmd(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_SET, &p_nMode) == SNS_SUCCESS;
}

bool ISensorController::getFocusMode(int& p_nMode) {
    return doIaCmd(KEY_AUTO_FOCUS_MODE, IA_CMD_OPT_GET, &p_nMode) == SNS_SUCCESS;
}

bool ISensorController::getAFStatistic(u32& p_nStatistic) {
    return doIaCmd(IA_CMD_AF_STATISTIC, IA_CMD_OPT_GET, &p_nStatistic) == SNS_SUCCESS;
}

// The ISP's current wide-dynamic-range mode, not the cached one.
bool ISensorController::getWDR(int& p_nMode) { return doIaCmd(KEY_WDR_MODE, IA_CMD_OPT_GET, &p_nMode) == SNS_SUCCESS; }

bool ISensorController::getCmdExecStatus(int p_nCmd, int& p_nStatus) {
    if (doIaCmd(p_nCmd, IA_CMD_OPT_GET_EXEC_STATUS, &p_nStatus) != SNS_SUCCESS) return false;
    SNS_DBG("=================  get exec status cmd(0x%x)       value(%d)   ======================\n",
            static_cast<unsigned>(p_nCmd), p_nStatus);
    return true;
}

// Reads the camera version text (at most 50 characters); on failure the text is left alone.
bool ISensorController::getCameraVerInf(std::string& p_strVersion) {
    char szVersion[50];
    memset(szVersion, 0, sizeof szVersion);
    if (doIaCmd(IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, szVersion) != SNS_SUCCESS) return false;
    p_strVersion.assign(szVersion, strnlen(szVersion, sizeof szVersion));
    return true;
}

bool ISensorController::getIrisValue(int& p_nPosition) {
    return doIaCmd(KEY_IRIS_POSITION, IA_CMD_OPT_GET, &p_nPosition) == SNS_SUCCESS;
}

// Sets the iris position, bounded as boundIrisPosition says, after the manual exposure mode.
bool ISensorController::setIrisValue(int p_nPosition) {
    int nPosition = boundIrisPosition(p_nPosition);
    int nMode = kExposeModeIrisManual;
    if (doIaCmd(KEY_EXPOSE_MODE, IA_CMD_OPT_SET, &nMode) != SNS_SUCCESS) return false;
    return doIaCmd(KEY_IRIS_POSITION, IA_CMD_OPT_SET, &nPosition) == SNS_SUCCESS;
}

// ---- Lights ------------------------------------------------------------------
// 168 and 169 are the ISP commands of KEY_WHITE_SWITCH and KEY_WHITE_MODE.

bool ISensorController::getIRSwitch(int& p_nSwitch) {
    return doIaCmd(KEY_IR_SWITCH, IA_CMD_OPT_GET, &p_nSwitch) == SNS_SUCCESS;
}

bool ISensorController::getWhiteSwitch(int& p_nSwitch) {
    return doIaCmd(168, IA_CMD_OPT_GET, &p_nSwitch) == SNS_SUCCESS;
}

bool ISensorController::getWhiteMode(int& p_nMode) { return doIaCmd(169, IA_CMD_OPT_GET, &p_nMode) == SNS_SUCCESS; }

// Switches the infrared light; switching it on switches the white light off first.
bool ISensorController::setIRSwitch(int p_nSwitch) {
    return setLightSwitch(*this, KEY_IR_SWITCH, KEY_WHITE_SWITCH, &ISensorController::getWhiteSwitch, p_nSwitch);
}

// Switches the white light; switching it on switches the infrared light off first.
bool ISensorController::setWhiteSwitch(int p_nSwitch) {
    return setLightSwitch(*this, KEY_WHITE_SWITCH, KEY_IR_SWITCH, &ISensorController::getIRSwitch, p_nSwitch);
}

bool ISensorController::setWhiteMode(int p_nMode) { return setParameter(KEY_WHITE_MODE, p_nMode, true) == SNS_SUCCESS; }

// ---- Shutter stepping ----------------------------------------------------------
// The table of the ISP's shutter limit values is built afresh for each call; the
// current limit is read from the ISP, the new one written through setParameter.

bool ISensorController::getShutterValue(int& p_nIndex) {
    std::vector<int> vecTable = readShutterTable(*this);
    size_t nIndex = 0;
    if (!currentShutterIndex(*this, vecTable, nIndex)) return false;
    p_nIndex = static_cast<int>(nIndex);
    return true;
}

bool ISensorController::setShutterValue(int p_nIndex) {
    std::vector<int> vecTable = readShutterTable(*this);
    if (p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= vecTable.size()) return false;
    return setParameter(KEY_MAX_SHUTTER, vecTable[p_nIndex], true) == SNS_SUCCESS;
}

// One entry up; at the last entry its value is written again.
bool ISensorController::shutterUp() {
    std::vector<int> vecTable = readShutterTable(*this);
    size_t nIndex = 0;
    if (!currentShutterIndex(*this, vecTable, nIndex)) return false;
    if (nIndex + 1 < vecTable.size()) ++nIndex;
    return setParameter(KEY_MAX_SHUTTER, vecTable[nIndex], true) == SNS_SUCCESS;
}

// One entry down; at the first entry its value is written again.
bool ISensorController::shutterDown() {
    std::vector<int> vecTable = readShutterTable(*this);
    size_t nIndex = 0;
    if (!currentShutterIndex(*this, vecTable, nIndex)) return false;
    if (nIndex > 0) --nIndex;
    return setParameter(KEY_MAX_SHUTTER, vecTable[nIndex], true) == SNS_SUCCESS;
}
