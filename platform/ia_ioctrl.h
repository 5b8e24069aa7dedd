// The ISP control call and the records exchanged with it.
#ifndef PLATFORM_IA_IOCTRL_H
#define PLATFORM_IA_IOCTRL_H

#include <cstdint>

// ISP command ids the library names; parameter keys are passed as their command ids.
enum ia_cmd_e : uint32_t {
    IA_CMD_DN_STATE = 153,  // day/night state, read with IA_CMD_OPT_GET
    IA_CMD_PTZ_RUN_STATE = 1632,
    IA_CMD_AF_STATISTIC = 1648,
    IA_CMD_CAMERA_VERSION = 2496,           // 50-byte version text
    IA_CMD_SENSOR_CHECK = 2816,             // four 32-bit words, word 3 is the answer
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 4112,  // dnaCmdList
};

// Options of ia_ioctrl_v2 (names as the ISP library spells them).
enum ia_cmd_opt_e {
    IA_CMD_OPT_SET = 0,
    IA_CMD_OPT_GET = 1,
    IA_CMD_OPT_GET_PARAM_RNAGE = 2,
    IA_CMD_OPT_CORRECT_PARAM = 3,
    IA_CMD_OPT_GET_EXEC_STATUS = 4,
};

// Commands whose allowed values depend on the attached sensor.
struct dnaCmdList_st {
    int32_t cmd_cnt;
    uint32_t cmd_list[16];
};
typedef dnaCmdList_st dnaCmdList;
static_assert(sizeof(dnaCmdList) == 68, "dnaCmdList is 68 bytes");

// Range description of one dynamic command.
struct ia_dynamic_params_attr_st {
    int32_t kind;         // word 0: only 0 describes a value list
    int32_t default_val;  // word 1
    int32_t reserved[2];  // words 2 and 3
    int32_t items_cnt;    // word 4
    int32_t item[64];
};
static_assert(sizeof(ia_dynamic_params_attr_st) == 276, "ia_dynamic_params_attr_st is 276 bytes");

// Day/night thresholds (commands 145, 146, 154).
struct dn_thr_st {
    uint32_t d2n_thr;
    uint32_t n2d_thr;
    uint32_t dn_sensitivity;
};
static_assert(sizeof(dn_thr_st) == 12, "dn_thr_st is three words");

// Day/night switching times (commands 149 to 152).
struct dn_time_st {
    uint32_t d2n_hour;
    uint32_t d2n_min;
    uint32_t n2d_hour;
    uint32_t n2d_min;
};
static_assert(sizeof(dn_time_st) == 16, "dn_time_st is four words");

// Sends one command to the ISP of a zero-based channel; 0 is success.
int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* data);

#endif
