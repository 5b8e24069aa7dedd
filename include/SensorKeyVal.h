// Parameter text codec "(key,value)(key,value)" and capability correction.
#ifndef SENSOR_KEYVAL_CODEC_H
#define SENSOR_KEYVAL_CODEC_H

#include <string>

#include "KeyVal.h"
#include "SensorExport.h"

// Parses pairs into p_pKeyval; the caller guarantees room for every pair of the text.
SNS_EXPORT void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyval, u32* p_pnCount);
// Bounded form: at most p_nCapacity entries are written, surplus pairs are dropped.
SNS_EXPORT void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyval, u32* p_pnCount, u32 p_nCapacity);
// Appends the first p_nCount entries as pairs to p_strText.
SNS_EXPORT void keyval_st2str(std::string& p_strText, KeyVal* p_pKeyval, u32 p_nCount);
// Lets the ISP of channel p_nChannel_id correct the listed commands' values in place.
SNS_EXPORT int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount);

#endif
