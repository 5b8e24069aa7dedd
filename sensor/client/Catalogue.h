// What the catalogue and validation units share, and what their tests and fuzz
// target reach: the description of controls from a style text, where a key's
// value goes, the stretches of a parameter text and the style's verdict on a value.
//
// Pure functions over their arguments; they take no lock and keep no state. The
// controller keeps one CatalogueDescription, under its mutex.
#ifndef SENSOR_CATALOGUE_INTERNAL_H
#define SENSOR_CATALOGUE_INTERNAL_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "SensorCatalogue.h"
#include "config/StyleTrim.h"
#include "ia_ioctrl.h"

class ISensorController;

// What a catalogue is described from, read under the controller's mutex by the
// member that describes it.
struct CatalogueStore {
    const KeyVal* pFactory;    // the factory list
    u32 nKeyValSum;            // its length, and that of every scheme array
    KeyVal* const* ppSchemes;  // the scheme arrays: user schemes, then the factory slot
    u32 nSchemeSum;
    int nCurScheme;
    const char* szStyle;  // the merged style text
    int nCameraID;
    bool bShowWDR;
    bool bShowBeaway;  // g_bShoWBeawayFalg
    u32 nStoreBuild;   // which build of the store this is (a new start, a reset)
};

// The catalogue less its values: each control of the factory list with its
// key name, where its values go and what the trimmed style says of it, and
// what it was described from. It holds while the store build, the camera, the
// display flags and the ISP's answers to the trimming stay as they were; the
// values (factory, schemes, the ISP's ranges) are read at every use.
struct CatalogueDescription {
    u32 nStoreBuild;
    int nCameraID;
    bool bShowWDR;
    bool bShowBeaway;
    StyleTrimIsp stIsp;                      // what the ISP answered to the trimming
    std::vector<SensorControl> vecControls;  // in factory order, without values
    std::map<u32, size_t> mapFirst;          // key -> its first control
};

// Describes the controls of a store: trims the style into a document (as
// getUIStyleFile trims it, with the same ISP queries) and reads the style
// fields from it, without printing it.
void describeCatalogue(const CatalogueStore& p_stStore, CatalogueDescription& p_stDescription);

// True when a description made earlier still holds for the store, as far as
// the store build, the camera, the display flags and the key list go (the
// ISP's answers are the caller's to compare).
bool descriptionHolds(const CatalogueDescription& p_stDescription, const CatalogueStore& p_stStore);

// The catalogue of a store from its description: the description's controls
// with the store's values and, through p_objController's command gate, the
// ISP's ranges. The caller holds the controller's mutex.
void fillCatalogue(ISensorController& p_objController, const CatalogueStore& p_stStore,
                   const CatalogueDescription& p_stDescription, SensorCatalogue& p_stCatalogue);

// The values of a catalogue of the store's key list: the current scheme, each
// control's factory value and scheme values, read from the store.
void fillCatalogueValues(const CatalogueStore& p_stStore, SensorCatalogue& p_stCatalogue);

// Fills the style fields of each control (bInStyle, name, type, range, step,
// menu) from a style text: the k-th control with a key gets the k-th element
// with that "id" and a "value", in document order, as the factory list was read.
// Controls without such an element are left without style fields. Any text is
// taken; what does not parse describes nothing.
void describeFromStyle(const char* p_szStyle, std::vector<SensorControl>& p_vecControls);
// The same from a parsed document's root element (null describes nothing).
void describeFromDocument(const TiXmlElement* p_pRoot, std::vector<SensorControl>& p_vecControls);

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
