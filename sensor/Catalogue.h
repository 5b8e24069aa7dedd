// What the catalogue and validation units share, and what their tests and fuzz
// target reach: the description of controls from a style text, where a key's
// value goes, the stretches of a parameter text and the style's verdict on a value.
//
// Pure functions over their arguments; they take no lock and keep no state.
#ifndef SENSOR_CATALOGUE_INTERNAL_H
#define SENSOR_CATALOGUE_INTERNAL_H

#include <cstddef>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "SensorCatalogue.h"
#include "ia_ioctrl.h"

class ISensorController;

// The parts of a controller's store that a catalogue is built from, read under
// the controller's mutex by the member that builds it.
struct CatalogueStore {
    const KeyVal* pFactory;    // the factory list
    u32 nKeyValSum;            // its length, and that of every scheme array
    KeyVal* const* ppSchemes;  // the scheme arrays: user schemes, then the factory slot
    u32 nSchemeSum;
    int nCurScheme;
    const char* szStyle;       // the merged style text
    int nCameraID;
    bool bShowWDR;
};

// Builds the catalogue of a store: the trimmed style (getDnaStyle, as
// getUIStyleFile trims it), the scheme values and, through p_objController's
// command gate, the ISP's ranges. The caller holds the controller's mutex.
void buildCatalogue(ISensorController& p_objController, const CatalogueStore& p_stStore,
                    SensorCatalogue& p_stCatalogue);

// Fills the style fields of each control (bInStyle, name, type, range, step,
// menu) from a style text: the k-th control with a key gets the k-th element
// with that "id" and a "value", in document order, as the factory list was read.
// Controls without such an element are left without style fields. Any text is
// taken; what does not parse describes nothing.
void describeFromStyle(const char* p_szStyle, std::vector<SensorControl>& p_vecControls);

// Where an applied value of the key goes on the camera p_nCameraID.
SensorTarget keyTarget(u32 p_nKey, int p_nCameraID);

// True when the first cmd_cnt entries of the ISP's command list (at most 16) hold the command.
bool dynamicCmdListed(const dnaCmdList_st& p_stList, u32 p_nCmd);

// One stretch of a parameter text: a pair "(key,value)" read whole, or text
// that is not one (bPair false).
struct ParamStretch {
    size_t nOffset;
    std::string strText;
    bool bPair;
    u32 nKey;
    s32 nValue;
};

// Cuts a parameter text into stretches, in text order. A stretch from "(" to
// the next ")" is a pair when it reads as "(", a signed 32-bit number, ",", a
// signed 32-bit number, ")", with blanks allowed only before each number (the
// pairs that setParameters reads, less those it reads only in part, such as
// "(1,2,3)"). An unclosed "(" runs to the end of the text. Between stretches,
// blanks and commas separate; any other run of text up to the next "(", blank
// or comma is a stretch of its own.
std::vector<ParamStretch> splitParameterText(const std::string& p_strText);

// The style's verdict on a value of a control: SNS_PAIR_OUTSIDE_RANGE when it
// lies outside min..max or off the step grid from min, SNS_PAIR_OUTSIDE_MENU
// when the control has a menu without that index, else SNS_PAIR_ACCEPTED.
SensorPairVerdict styleVerdict(const SensorControl& p_stControl, s32 p_nValue);

#endif
