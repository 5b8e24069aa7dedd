// Parameter ranges: the value lists and defaults that the ISP reports for its dynamic commands.
#include <cstdio>
#include <string>

#include "ISensorController.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// The commands whose value list is handed out, and only when the ISP lists them:
// those of the keys with an ISP range, which send the command of their own number.
bool isRangeCommand(int p_nCmd) { return p_nCmd >= 0 && sensorKeyHasFlag(static_cast<u32>(p_nCmd), KF_ISP_RANGE); }

// True when the ISP's dynamic command list holds p_nCmd.
bool isListed(const dnaCmdList_st& p_stList, int p_nCmd) {
    const int nListed = p_stList.cmd_cnt < 16 ? p_stList.cmd_cnt : 16;
    for (int i = 0; i < nListed; ++i) {
        if (p_stList.cmd_list[i] == static_cast<u32>(p_nCmd)) return true;
    }
    return false;
}

}  // namespace

// Reads the default and the value list of p_nCmd, the command of a key with
// KF_ISP_RANGE, from the ISP. Returns false when the command is not one of
// these or the ISP does not list it;
// then both outputs are left alone. On true with a value-list description (kind 0)
// the default is set and the values are appended to p_strRange as "1 2 4 8".
// Takes no lock.
bool ISensorController::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    dnaCmdList_st stCmdList = {};
    SNS_CHECK_TEXT((SNS_SUCCESS == ia_ioctrl_v2(ispChannelOf(m_nCameraID.load()), IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                IA_CMD_OPT_GET, static_cast<void*>(&stCmdList))),
                   "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                   "(void*)(&dnaCmdList))");
    if (!isRangeCommand(p_nCmd) || !isListed(stCmdList, p_nCmd)) return false;

    ia_dynamic_params_attr_st stDynamicParam = {};
    SNS_CHECK_TEXT((SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, static_cast<void*>(&stDynamicParam))),
                   "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))");
    if (stDynamicParam.kind != 0) return true;

    p_nDefault = stDynamicParam.default_val;
    const int nItems = stDynamicParam.items_cnt < 64 ? stDynamicParam.items_cnt : 64;
    char szValue[16];
    for (int i = 0; i < nItems; ++i) {
        if (i > 0) p_strRange += ' ';
        snprintf(szValue, sizeof szValue, "%d", stDynamicParam.item[i]);
        p_strRange += szValue;
    }
    SNS_PRINT("cmd=%d DefaltParam=%d strParamRange=%s\n", p_nCmd, p_nDefault, p_strRange.c_str());
    return true;
}
