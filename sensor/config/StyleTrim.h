// The capability trimming of the style into a document, for the callers that
// read the trimmed style without its text (the control catalogue), and what
// the ISP reported to it, so that such a caller can tell whether a trimming
// made earlier still describes the sensor.
//
// Pure functions over their arguments and the ISP; no lock, no state.
#ifndef SENSOR_STYLETRIM_H
#define SENSOR_STYLETRIM_H

#include "config/SensorXml.h"
#include "ia_ioctrl.h"

// Entries of dnaCmdList.cmd_list.
static const int kStyleTrimMaxCmds = 16;

// What the ISP answered to the queries of one trimming, each record zeroed
// before its query: the command list, and for each listed command (at most 16)
// its range and whether the range query succeeded.
struct StyleTrimIsp {
    bool bListRead;
    dnaCmdList_st stList;
    bool abRangeRead[kStyleTrimMaxCmds];
    ia_dynamic_params_attr_st astRanges[kStyleTrimMaxCmds];
};

// Asks the ISP of camera p_nCameraID what a trimming asks (the command list,
// then each listed command's range), reporting nothing.
void queryStyleTrimIsp(int p_nCameraID, StyleTrimIsp& p_stIsp);
// True when both hold the same answers.
bool sameStyleTrimIsp(const StyleTrimIsp& p_stFirst, const StyleTrimIsp& p_stSecond);
// The listed command p_nCmd's entry in the list of p_stIsp, or -1.
int styleTrimCmdIndex(const StyleTrimIsp& p_stIsp, u32 p_nCmd);

// The trimming of getDnaStyle into p_objDoc: parses szStyle and edits it as
// getDnaStyle does (the same queries, reports and console lines), without
// printing the result. p_bShowBeaway stands for g_bShoWBeawayFalg. The ISP's
// answers are left in p_stIsp.
void trimStyleDocument(int p_channelID, const char* szStyle, bool p_bShowWDRFalg, bool p_bShowBeaway,
                       SensorXmlDocument& p_objDoc, StyleTrimIsp& p_stIsp);

#endif
