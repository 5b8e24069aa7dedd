// Stand-in of a camera SDK's ISP control header (boundary stage). The call and
// its records are the ISP's wire format, so they are the same as in the
// project's platform/ia_ioctrl.h; the command enumeration is given its values
// as the SDK lists them.
#ifndef SDK_STANDIN_IA_IOCTRL_H
#define SDK_STANDIN_IA_IOCTRL_H

#include <stdint.h>

typedef enum : uint32_t {
    IA_CMD_DN_STATE = 0x99,
    IA_CMD_PTZ_RUN_STATE = 0x660,
    IA_CMD_AF_STATISTIC = 0x670,
    IA_CMD_CAMERA_VERSION = 0x9C0,
    IA_CMD_SENSOR_CHECK = 0xB00,
    IA_CMD_DYNAMIC_PARAMS_CMDS_GET = 0x1010,
} ia_cmd_e;

typedef enum {
    IA_CMD_OPT_SET,
    IA_CMD_OPT_GET,
    IA_CMD_OPT_GET_PARAM_RNAGE,
    IA_CMD_OPT_CORRECT_PARAM,
    IA_CMD_OPT_GET_EXEC_STATUS,
} ia_cmd_opt_e;

typedef struct dnaCmdList_st {
    int32_t cmd_cnt;
    uint32_t cmd_list[16];
} dnaCmdList;

typedef struct ia_dynamic_params_attr_st {
    int32_t kind;
    int32_t default_val;
    int32_t reserved[2];
    int32_t items_cnt;
    int32_t item[64];
} ia_dynamic_params_attr_st;

typedef struct dn_thr_st {
    uint32_t d2n_thr;
    uint32_t n2d_thr;
    uint32_t dn_sensitivity;
} dn_thr_st;

typedef struct dn_time_st {
    uint32_t d2n_hour;
    uint32_t d2n_min;
    uint32_t n2d_hour;
    uint32_t n2d_min;
} dn_time_st;

int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* data);

#endif
