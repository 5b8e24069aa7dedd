// The ONVIF settings mapping (onvif/ImagingMap.cpp) over small hand-made
// catalogues: the rules of the less common fields (noise reduction, IR-cut
// adjustment, defogging), read-only controls, controls whose range does not
// start at 0, menus the ISP cuts down, and the parsing of values and durations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImagingMap.h"
#include "OnvifXml.h"

using namespace sensoronvif;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* const kTt = "http://www.onvif.org/ver10/schema";

SensorControl slider(u32 p_nKey, s32 p_nMin, s32 p_nMax, s32 p_nValue, const char* p_szType = "slider") {
    SensorControl c{};
    c.nKey = p_nKey;
    c.bInStyle = true;
    c.strType = p_szType;
    c.bHasRange = true;
    c.nMin = p_nMin;
    c.nMax = p_nMax;
    c.stCurrent.bHeld = true;
    c.stCurrent.nValue = p_nValue;
    return c;
}

SensorControl menu(u32 p_nKey, const std::vector<s32>& p_vecItems, s32 p_nValue,
                   const std::vector<s32>& p_vecIsp = {}) {
    SensorControl c{};
    c.nKey = p_nKey;
    c.bInStyle = true;
    c.strType = "combo";
    for (s32 item : p_vecItems) c.vecMenu.push_back({item, "item " + std::to_string(item)});
    c.bHasIspRange = !p_vecIsp.empty();
    c.vecIspItems = p_vecIsp;
    c.stCurrent.bHeld = true;
    c.stCurrent.nValue = p_nValue;
    return c;
}

SensorCatalogue catalogue(const std::vector<SensorControl>& p_vecControls) {
    SensorCatalogue out{};
    out.nSchemeSum = 4;
    out.vecControls = p_vecControls;
    return out;
}

// The 3D noise reduction: switch on, the mode given, both strength keys.
std::vector<SensorControl> noiseControls(s32 p_nMode) {
    return {slider(2308, 0, 1, 1, "switch"), slider(2309, 0, 1, p_nMode, "switch"), slider(2312, 0, 100, 40),
            slider(2313, 0, 100, 80)};
}

std::string extension3(const std::string& p_strInner) {
    return "<tt:Extension><tt:Extension><tt:Extension>" + p_strInner + "</tt:Extension></tt:Extension></tt:Extension>";
}

std::string irAdjust(const std::string& p_strInner) {
    return "<tt:Extension><tt:Extension><tt:IrCutFilterAutoAdjustment>" + p_strInner +
           "</tt:IrCutFilterAutoAdjustment></tt:Extension></tt:Extension>";
}

// Reads p_strSettings (the inside of an ImagingSettings element) against p_stCatalogue.
bool readSettings(const std::string& p_strSettings, const SensorCatalogue& p_stCatalogue, KeyValues& p_vecValues,
                  std::string& p_strWhy) {
    XmlElement root;
    std::string detail;
    std::string text = "<ImagingSettings xmlns:tt=\"" + std::string(kTt) + "\">" + p_strSettings + "</ImagingSettings>";
    EXPECT_EQ(XML_OK, readXml(text, XmlLimits(), root, detail)) << detail;
    return readImagingSettings(root, p_stCatalogue, p_vecValues, p_strWhy);
}

TEST(OnvifMapping, SetsBecomeTheKeysValues) {
    const struct {
        const char* name;
        std::vector<SensorControl> controls;
        std::string settings;
        KeyValues values;  // empty: refused
    } kRows[] = {
        {"a level is rounded, not truncated",
         {slider(34, 0, 100, 10)},
         "<tt:Brightness>49.6</tt:Brightness>",
         {{34, 50}}},
        {"a level below the half rounds down",
         {slider(34, 0, 100, 10)},
         "<tt:Brightness>49.4</tt:Brightness>",
         {{34, 49}}},
        {"a read-only control's field is refused",
         {slider(34, 0, 100, 40, "hint")},
         "<tt:Brightness>40</tt:Brightness>",
         {}},
        {"a field of another namespace is refused",
         {slider(34, 0, 100, 10)},
         "<x:Brightness xmlns:x=\"urn:example:other\">50</x:Brightness>",
         {}},
        {"an AUTO mode in force is kept for AUTO",
         {menu(16, {0, 1, 2, 3, 4}, 2)},
         "<tt:Exposure><tt:Mode>AUTO</tt:Mode></tt:Exposure>",
         {{16, 2}}},
        {"AUTO from MANUAL is the first AUTO value",
         {menu(16, {0, 1, 2, 3, 4}, 1)},
         "<tt:Exposure><tt:Mode>AUTO</tt:Mode></tt:Exposure>",
         {{16, 0}}},
        {"a mode the ISP's list leaves out is refused",
         {menu(144, {0, 1, 2}, 0, {0, 1})},
         "<tt:IrCutFilter>OFF</tt:IrCutFilter>",
         {}},
        {"a mode within the ISP's list is taken",
         {menu(144, {0, 1, 2}, 0, {0, 1})},
         "<tt:IrCutFilter>ON</tt:IrCutFilter>",
         {{144, 1}}},
        {"a normalised level scaled onto min..max",
         {slider(2401, 10, 110, 10)},
         extension3("<tt:Defogging><tt:Level>0.25</tt:Level></tt:Defogging>"),
         {{2401, 35}}},
        {"noise level 0 switches off and sends no strength",
         noiseControls(1),
         extension3("<tt:NoiseReduction><tt:Level>0</tt:Level></tt:NoiseReduction>"),
         {{2308, 0}}},
        {"noise level in auto mode sets the auto strength",
         noiseControls(0),
         extension3("<tt:NoiseReduction><tt:Level>0.5</tt:Level></tt:NoiseReduction>"),
         {{2308, 1}, {2312, 50}}},
        {"noise level in manual mode sets the manual strength",
         noiseControls(1),
         extension3("<tt:NoiseReduction><tt:Level>0.5</tt:Level></tt:NoiseReduction>"),
         {{2308, 1}, {2313, 50}}},
        {"boundary offset -1 is the key's min",
         {slider(146, 10, 30, 20)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:BoundaryOffset>-1</tt:BoundaryOffset>"),
         {{146, 10}}},
        {"boundary offset 0 is the key's middle",
         {slider(146, 10, 30, 10)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:BoundaryOffset>0</tt:BoundaryOffset>"),
         {{146, 20}}},
        {"boundary offset 1 is the key's max",
         {slider(146, 10, 30, 20)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:BoundaryOffset>1</tt:BoundaryOffset>"),
         {{146, 30}}},
        {"Common sets both boundaries",
         {slider(145, 0, 100, 0), slider(146, 0, 100, 0)},
         irAdjust("<tt:BoundaryType>Common</tt:BoundaryType><tt:BoundaryOffset>0</tt:BoundaryOffset>"),
         {{146, 50}, {145, 50}}},
        {"Common with one boundary key is refused",
         {slider(146, 0, 100, 0)},
         irAdjust("<tt:BoundaryType>Common</tt:BoundaryType><tt:BoundaryOffset>0</tt:BoundaryOffset>"),
         {}},
        {"a response time within the delay key's range",
         {slider(146, 0, 100, 0), slider(147, 1, 60, 5)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:ResponseTime>PT1M</tt:ResponseTime>"),
         {{147, 60}}},
        {"a response time over the delay key's range",
         {slider(146, 0, 100, 0), slider(147, 1, 60, 5)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:ResponseTime>PT61S</tt:ResponseTime>"),
         {}},
        {"a response time under the delay key's range",
         {slider(146, 0, 100, 0), slider(147, 1, 60, 5)},
         irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:ResponseTime>PT0S</tt:ResponseTime>"),
         {}},
    };
    for (const auto& row : kRows) {
        KeyValues values;
        std::string why;
        bool ok = readSettings(row.settings, catalogue(row.controls), values, why);
        EXPECT_EQ(!row.values.empty(), ok) << row.name << ": " << why;
        if (ok) {
            EXPECT_EQ(row.values, values) << row.name;
        }
    }
}

TEST(OnvifMapping, ResponseTimesAreXsDurations) {
    const struct {
        const char* text;
        int seconds;  // -1: refused
    } kRows[] = {
        {"PT5S", 5},    {"PT1M", 60},      {"PT0H1M", 60}, {"PT1H", 3600},  {"PT1H1M1S", 3661},
        {"P1D", 86400}, {"P1DT1S", 86401}, {"PT", -1},     {"P1H", -1},     {"PT1D", -1},
        {"PT-5S", -1},  {"5S", -1},        {"PT5", -1},    {"PT1HT5S", -1}, {"PT1.6S", 2},
    };
    std::vector<SensorControl> controls = {slider(146, 0, 100, 0), slider(147, 0, 100000, 5)};
    for (const auto& row : kRows) {
        KeyValues values;
        std::string why;
        bool ok = readSettings(irAdjust("<tt:BoundaryType>ToOn</tt:BoundaryType><tt:ResponseTime>" +
                                        std::string(row.text) + "</tt:ResponseTime>"),
                               catalogue(controls), values, why);
        EXPECT_EQ(row.seconds >= 0, ok) << row.text << ": " << why;
        if (ok) {
            EXPECT_EQ((KeyValues{{147, row.seconds}}), values) << row.text;
        }
    }
}

TEST(OnvifMapping, SettingsShowTheValuesOnTheirScales) {
    const struct {
        const char* name;
        std::vector<SensorControl> controls;
        std::string shown;
    } kRows[] = {
        {"a normalised level of a control whose min is not 0",
         {slider(2401, 10, 110, 35)},
         "<tt:Defogging><tt:Level>0.25</tt:Level></tt:Defogging>"},
        {"noise level of the auto strength in auto mode", noiseControls(0),
         "<tt:NoiseReduction><tt:Level>0.4</tt:Level></tt:NoiseReduction>"},
        {"noise level of the manual strength in manual mode", noiseControls(1),
         "<tt:NoiseReduction><tt:Level>0.8</tt:Level></tt:NoiseReduction>"},
        {"boundary offset from the key's min..max",
         {slider(146, 10, 30, 15)},
         "<tt:BoundaryType>ToOn</tt:BoundaryType><tt:BoundaryOffset>-0.5</tt:BoundaryOffset>"},
    };
    for (const auto& row : kRows)
        EXPECT_THAT(imagingSettingsXml(catalogue(row.controls)), HasSubstr(row.shown)) << row.name;
}

TEST(OnvifMapping, OptionsOfferWhatTheChannelTakes) {
    const struct {
        const char* name;
        std::vector<SensorControl> controls;
        std::vector<std::string> offered;
        std::vector<std::string> notOffered;
    } kRows[] = {
        {"a read-only control's range is its value",
         {slider(34, 0, 100, 40, "hint")},
         {"<tt:Brightness><tt:Min>40</tt:Min><tt:Max>40</tt:Max></tt:Brightness>"},
         {}},
        {"a menu within the ISP's list",
         {menu(144, {0, 1, 2}, 0, {0, 1})},
         {"<tt:IrCutFilterModes>AUTO</tt:IrCutFilterModes><tt:IrCutFilterModes>ON</tt:IrCutFilterModes>"},
         {"<tt:IrCutFilterModes>OFF</tt:IrCutFilterModes>"}},
        {"a menu without an ISP list",
         {menu(144, {0, 1, 2}, 0)},
         {"<tt:IrCutFilterModes>AUTO</tt:IrCutFilterModes><tt:IrCutFilterModes>ON</tt:IrCutFilterModes>"
          "<tt:IrCutFilterModes>OFF</tt:IrCutFilterModes>"},
         {}},
        {"one boundary key: no Common",
         {slider(146, 0, 100, 0)},
         {"<tt:BoundaryType>ToOn</tt:BoundaryType>"},
         {"Common", "ToOff"}},
        {"the other boundary key alone",
         {slider(145, 0, 100, 0)},
         {"<tt:BoundaryType>ToOff</tt:BoundaryType>"},
         {"Common", "ToOn"}},
        {"both boundary keys: Common too",
         {slider(145, 0, 100, 0), slider(146, 0, 100, 0)},
         {"<tt:BoundaryType>Common</tt:BoundaryType><tt:BoundaryType>ToOn</tt:BoundaryType>"
          "<tt:BoundaryType>ToOff</tt:BoundaryType>"},
         {}},
        {"a read-only defogging level", {slider(2401, 0, 100, 35, "hint")}, {"<tt:Level>false</tt:Level>"}, {"true"}},
        {"a settable defogging level", {slider(2401, 0, 100, 35)}, {"<tt:Level>true</tt:Level>"}, {"false"}},
    };
    for (const auto& row : kRows) {
        std::string options = imagingOptionsXml(catalogue(row.controls));
        for (const std::string& part : row.offered) EXPECT_THAT(options, HasSubstr(part)) << row.name;
        for (const std::string& part : row.notOffered) EXPECT_THAT(options, Not(HasSubstr(part))) << row.name;
    }
}

}  // namespace
