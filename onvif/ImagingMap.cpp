// The ImagingSettings20 / ImagingOptions20 mapping table and its rules.
#include "ImagingMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "OnvifXml.h"
#include "SensorKeys.h"
#include "SoapMessage.h"

namespace sensoronvif {

namespace {

// How a field's value relates to its key.
enum FieldKind {
    FIELD_LEVEL,       // the key's value itself, on the key's own scale
    FIELD_MODE,        // an ONVIF name per key value
    FIELD_MENU_UNIT,   // a menu of physical values (shutter "1/50" in us, near limit "50cm" in m), snapped
    FIELD_NORMALISED,  // the key's range scaled to 0..1
    FIELD_NOISE,       // the 3D noise reduction: switch, mode and strength (see docs/onvif.md)
    FIELD_IR_ADJUST,   // IrCutFilterAutoAdjustment: the day/night thresholds and the switch delay
};

// Names of a mode key's values; a name may stand for several values (the first
// listed is the one a Set chooses, unless the value in force already has the name).
struct ModeName {
    s32 nValue;
    const char* szName;
};

// A physical value of a menu option's name ("1/50" -> 20000 us), false when it names none.
using UnitParser = bool (*)(const std::string& p_strName, double& p_dValue);

struct FieldRule {
    const char* szSettingsPath;  // below ImagingSettings20
    const char* szOptionsPath;   // below ImagingOptions20
    FieldKind eKind;
    u32 nKey;
    const ModeName* pModes;
    size_t nModes;
    UnitParser fnUnit;
};

bool shutterMicroseconds(const std::string& p_strName, double& p_dValue) {
    const char* s = p_strName.c_str();
    char* end = nullptr;
    if (strncmp(s, "1/", 2) == 0) {
        double d = strtod(s + 2, &end);
        if (end == s + 2 || *end != '\0' || !(d > 0)) return false;
        p_dValue = 1e6 / d;
        return true;
    }
    double seconds = strtod(s, &end);
    if (end == s || !(seconds > 0) || (*end != '\0' && strcmp(end, "s") != 0)) return false;
    p_dValue = seconds * 1e6;
    return true;
}

bool distanceMetres(const std::string& p_strName, double& p_dValue) {
    const char* s = p_strName.c_str();
    char* end = nullptr;
    double d = strtod(s, &end);
    if (end == s || !(d >= 0)) return false;
    if (strcmp(end, "cm") == 0) {
        p_dValue = d / 100;
    } else if (strcmp(end, "mm") == 0) {
        p_dValue = d / 1000;
    } else if (strcmp(end, "m") == 0) {
        p_dValue = d;
    } else {
        return false;
    }
    return true;
}

const ModeName kOnOff[] = {{0, "OFF"}, {1, "ON"}};
const ModeName kExposureModes[] = {{0, "AUTO"}, {1, "MANUAL"}, {2, "AUTO"}, {3, "AUTO"}, {4, "AUTO"}};
const ModeName kFocusModes[] = {{0, "AUTO"}, {1, "MANUAL"}, {2, "AUTO"}};
const ModeName kIrCutModes[] = {{0, "AUTO"}, {1, "ON"}, {2, "OFF"}, {3, "AUTO"}};
const ModeName kWdrModes[] = {{0, "OFF"}, {1, "ON"}, {2, "ON"}};
const ModeName kWhiteBalanceModes[] = {{0, "AUTO"},   {1, "MANUAL"}, {2, "MANUAL"},
                                       {3, "MANUAL"}, {4, "MANUAL"}, {5, "MANUAL"}};

#define MODES(table) table, sizeof(table) / sizeof(table[0]), nullptr
#define PLAIN nullptr, 0, nullptr
#define UNIT(parser) nullptr, 0, parser

// In the element order of the schema, so that the writer can nest them.
const FieldRule kFields[] = {
    {"BacklightCompensation/Mode", "BacklightCompensation/Mode", FIELD_MODE, KEY_BLC_SWITCH, MODES(kOnOff)},
    {"BacklightCompensation/Level", "BacklightCompensation/Level", FIELD_LEVEL, KEY_BLC_STRG, PLAIN},
    {"Brightness", "Brightness", FIELD_LEVEL, KEY_BRIGHTNESS, PLAIN},
    {"ColorSaturation", "ColorSaturation", FIELD_LEVEL, KEY_SATURATION, PLAIN},
    {"Contrast", "Contrast", FIELD_LEVEL, KEY_CONTRAST, PLAIN},
    {"Exposure/Mode", "Exposure/Mode", FIELD_MODE, KEY_EXPOSE_MODE, MODES(kExposureModes)},
    {"Exposure/MaxExposureTime", "Exposure/MaxExposureTime", FIELD_MENU_UNIT, KEY_MAX_SHUTTER,
     UNIT(shutterMicroseconds)},
    {"Exposure/MaxGain", "Exposure/MaxGain", FIELD_LEVEL, KEY_MAX_GAIN, PLAIN},
    {"Exposure/ExposureTime", "Exposure/ExposureTime", FIELD_MENU_UNIT, KEY_FIX_SHUTTER, UNIT(shutterMicroseconds)},
    {"Exposure/Gain", "Exposure/Gain", FIELD_LEVEL, KEY_FIX_GAIN, PLAIN},
    {"Focus/AutoFocusMode", "Focus/AutoFocusModes", FIELD_MODE, KEY_AUTO_FOCUS_MODE, MODES(kFocusModes)},
    {"Focus/DefaultSpeed", "Focus/DefaultSpeed", FIELD_LEVEL, KEY_FOCUS_SPEED_LEVEL, PLAIN},
    {"Focus/NearLimit", "Focus/NearLimit", FIELD_MENU_UNIT, KEY_AUTO_FOCUS_NEAR_LIMIT, UNIT(distanceMetres)},
    {"IrCutFilter", "IrCutFilterModes", FIELD_MODE, KEY_DN_MODE, MODES(kIrCutModes)},
    {"Sharpness", "Sharpness", FIELD_LEVEL, KEY_SHARPNESS, PLAIN},
    {"WideDynamicRange/Mode", "WideDynamicRange/Mode", FIELD_MODE, KEY_WDR_MODE, MODES(kWdrModes)},
    {"WideDynamicRange/Level", "WideDynamicRange/Level", FIELD_LEVEL, KEY_WDR_STRG, PLAIN},
    {"WhiteBalance/Mode", "WhiteBalance/Mode", FIELD_MODE, KEY_WB_MODE, MODES(kWhiteBalanceModes)},
    {"WhiteBalance/CrGain", "WhiteBalance/YrGain", FIELD_LEVEL, KEY_R_GAIN, PLAIN},
    {"WhiteBalance/CbGain", "WhiteBalance/YbGain", FIELD_LEVEL, KEY_B_GAIN, PLAIN},
    {"Extension/ImageStabilization/Mode", "Extension/ImageStabilization/Mode", FIELD_MODE, KEY_ANTI_SHAKE_SWITCH,
     MODES(kOnOff)},
    {"Extension/ImageStabilization/Level", "Extension/ImageStabilization/Level", FIELD_LEVEL, KEY_ANTI_SHAKE_STRG,
     PLAIN},
    {"Extension/Extension/IrCutFilterAutoAdjustment", "Extension/Extension/IrCutFilterAutoAdjustment", FIELD_IR_ADJUST,
     KEY_DTN_THR, PLAIN},
    {"Extension/Extension/Extension/Defogging/Mode", "Extension/Extension/Extension/DefoggingOptions/Mode", FIELD_MODE,
     KEY_DEFLG_SWITCH, MODES(kOnOff)},
    {"Extension/Extension/Extension/Defogging/Level", "Extension/Extension/Extension/DefoggingOptions/Level",
     FIELD_NORMALISED, KEY_DEFLG_STRG, PLAIN},
    {"Extension/Extension/Extension/NoiseReduction/Level", "Extension/Extension/Extension/NoiseReductionOptions/Level",
     FIELD_NOISE, KEY_3D_NR_SWITCH, PLAIN},
};

#undef MODES
#undef PLAIN
#undef UNIT

// Keys of the rules that read more than one key.
const u32 kKeyDayToNight = KEY_DTN_THR;  // IR cut filter off (night) boundary
const u32 kKeyNightToDay = KEY_NTD_THR;  // IR cut filter on (day) boundary
const u32 kKeySwitchDelay = KEY_DELAY;   // seconds
const u32 kKeyNoise3dSwitch = KEY_3D_NR_SWITCH;
const u32 kKeyNoise3dMode = KEY_3D_NR_MODE;  // 0 auto, 1 manual
const u32 kKeyNoise3dAuto = KEY_3D_NR_STRG_A;
const u32 kKeyNoise3dManual = KEY_3D_NR_STRG_M;

// ---- What a control offers ----

// The values a control can take: its menu (within the ISP's list when the ISP
// gives one), or its range.
std::vector<s32> offeredValues(const SensorControl& p_stControl) {
    std::vector<s32> values;
    if (!p_stControl.vecMenu.empty()) {
        for (const SensorMenuItem& m : p_stControl.vecMenu) {
            bool inIsp = !p_stControl.bHasIspRange || p_stControl.vecIspItems.empty();
            for (s32 item : p_stControl.vecIspItems) inIsp = inIsp || item == m.nIndex;
            if (inIsp) values.push_back(m.nIndex);
        }
    } else if (p_stControl.bHasRange && int64_t{p_stControl.nMax} - p_stControl.nMin <= 64) {
        // 64-bit: the style's or the ISP's bounds may lie at either end of s32.
        for (int64_t v = p_stControl.nMin; v <= p_stControl.nMax; ++v) values.push_back(static_cast<s32>(v));
    }
    return values;
}

bool isReadOnly(const SensorControl& p_stControl) { return p_stControl.strType == "hint"; }

// The control's range, false when it has none. A read-only control's is its value.
bool controlRange(const SensorControl& p_stControl, double& p_dMin, double& p_dMax) {
    if (isReadOnly(p_stControl)) {
        if (!p_stControl.stCurrent.bHeld) return false;
        p_dMin = p_dMax = p_stControl.stCurrent.nValue;
        return true;
    }
    if (p_stControl.bHasRange) {
        p_dMin = p_stControl.nMin;
        p_dMax = p_stControl.nMax;
        return true;
    }
    std::vector<s32> values = offeredValues(p_stControl);
    if (values.empty()) return false;
    p_dMin = p_dMax = values[0];
    for (s32 v : values) {
        if (v < p_dMin) p_dMin = v;
        if (v > p_dMax) p_dMax = v;
    }
    return true;
}

// The physical value of each offered menu option that names one.
std::vector<std::pair<s32, double>> unitValues(const SensorControl& p_stControl, UnitParser p_fnUnit) {
    std::vector<std::pair<s32, double>> out;
    std::vector<s32> offered = offeredValues(p_stControl);
    for (const SensorMenuItem& m : p_stControl.vecMenu) {
        double value;
        bool isOffered = false;
        for (s32 v : offered) isOffered = isOffered || v == m.nIndex;
        if (isOffered && p_fnUnit(m.strName, value)) out.emplace_back(m.nIndex, value);
    }
    return out;
}

const char* modeName(const FieldRule& p_stRule, s32 p_nValue) {
    for (size_t i = 0; i < p_stRule.nModes; ++i)
        if (p_stRule.pModes[i].nValue == p_nValue) return p_stRule.pModes[i].szName;
    return nullptr;
}

// The ONVIF names a mode control offers, each once, in table order.
std::vector<const char*> offeredModeNames(const FieldRule& p_stRule, const SensorControl& p_stControl) {
    std::vector<s32> offered = offeredValues(p_stControl);
    std::vector<const char*> names;
    for (size_t i = 0; i < p_stRule.nModes; ++i) {
        bool isOffered = false;
        for (s32 v : offered) isOffered = isOffered || v == p_stRule.pModes[i].nValue;
        bool listed = false;
        for (const char* n : names) listed = listed || strcmp(n, p_stRule.pModes[i].szName) == 0;
        if (isOffered && !listed) names.push_back(p_stRule.pModes[i].szName);
    }
    return names;
}

bool held(const SensorCatalogue& p_stCatalogue, u32 p_nKey, s32& p_nValue) {
    const SensorControl* c = findControl(p_stCatalogue, p_nKey);
    if (c == nullptr || !c->stCurrent.bHeld) return false;
    p_nValue = c->stCurrent.nValue;
    return true;
}

double normalised(const SensorControl& p_stControl, s32 p_nValue) {
    double min, max;
    if (!controlRange(p_stControl, min, max) || max <= min) return 0;
    return (p_nValue - min) / (max - min);
}

s32 fromNormalised(const SensorControl& p_stControl, double p_dValue) {
    double min, max;
    if (!controlRange(p_stControl, min, max)) return 0;
    return static_cast<s32>(std::lround(min + p_dValue * (max - min)));
}

// The 3D noise reduction's strength key of the mode in force.
const SensorControl* noiseStrength(const SensorCatalogue& p_stCatalogue) {
    s32 mode = 1;
    held(p_stCatalogue, kKeyNoise3dMode, mode);
    const SensorControl* strength = findControl(p_stCatalogue, mode == 0 ? kKeyNoise3dAuto : kKeyNoise3dManual);
    if (strength == nullptr) strength = findControl(p_stCatalogue, mode == 0 ? kKeyNoise3dManual : kKeyNoise3dAuto);
    return strength;
}

std::string durationText(s32 p_nSeconds) { return "PT" + std::to_string(p_nSeconds) + "S"; }

// An xs:duration of whole days, hours, minutes and seconds, as seconds.
bool parseDuration(const std::string& p_strText, double& p_dSeconds) {
    const char* s = p_strText.c_str();
    if (*s++ != 'P') return false;
    p_dSeconds = 0;
    bool time = false, any = false;
    while (*s != '\0') {
        if (*s == 'T') {
            if (time) return false;
            time = true;
            ++s;
            continue;
        }
        char* end = nullptr;
        double v = strtod(s, &end);
        if (end == s || !(v >= 0) || *s == '+' || *s == '-') return false;
        char unit = *end;
        if (unit == 'D' && !time) {
            p_dSeconds += v * 86400;
        } else if (unit == 'H' && time) {
            p_dSeconds += v * 3600;
        } else if (unit == 'M' && time) {
            p_dSeconds += v * 60;
        } else if (unit == 'S' && time) {
            p_dSeconds += v;
        } else {
            return false;
        }
        any = true;
        s = end + 1;
    }
    return any;
}

bool parseFloat(const std::string& p_strText, double& p_dValue) {
    size_t start = p_strText.find_first_not_of(" \t\r\n");
    size_t end = p_strText.find_last_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    std::string text = p_strText.substr(start, end - start + 1);
    // xs:float's lexical form: digits with an optional fraction and exponent
    // (no hexadecimal, no INF or NaN, which no level takes). A value below
    // the smallest float (1e-400) is zero, as XSD maps it.
    size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    const size_t integral = text.find_first_not_of("0123456789", at);
    size_t digits = (integral == std::string::npos ? text.size() : integral) - at;
    at += digits;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = text.find_first_not_of("0123456789", at + 1);
        digits += (fraction == std::string::npos ? text.size() : fraction) - at - 1;
        at = fraction == std::string::npos ? text.size() : fraction;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const size_t exponent = std::min(text.find_first_not_of("0123456789", at), text.size());
        if (exponent == at) return false;
        at = exponent;
    }
    if (at != text.size()) return false;
    p_dValue = strtod(text.c_str(), nullptr);
    return std::isfinite(p_dValue);
}

std::string trimmed(const std::string& p_strText) {
    size_t start = p_strText.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return p_strText.substr(start, p_strText.find_last_not_of(" \t\r\n") - start + 1);
}

// ---- Writing nested elements from paths ----

// Writes leaves below paths of tt: elements, opening and closing the groups as
// the paths change; the leaves must come in an order that keeps groups together.
class PathWriter {
public:
    void put(const std::string& p_strParent, const std::string& p_strXml) {
        std::vector<std::string> parts = split(p_strParent);
        size_t common = 0;
        while (common < m_vecOpen.size() && common < parts.size() && m_vecOpen[common] == parts[common]) ++common;
        closeTo(common);
        for (size_t i = common; i < parts.size(); ++i) {
            m_strOut += "<tt:" + parts[i] + ">";
            m_vecOpen.push_back(parts[i]);
        }
        m_strOut += p_strXml;
    }
    std::string finish() {
        closeTo(0);
        return m_strOut;
    }

private:
    static std::vector<std::string> split(const std::string& p_strPath) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start < p_strPath.size()) {
            size_t slash = p_strPath.find('/', start);
            if (slash == std::string::npos) slash = p_strPath.size();
            parts.push_back(p_strPath.substr(start, slash - start));
            start = slash + 1;
        }
        return parts;
    }
    void closeTo(size_t p_nDepth) {
        while (m_vecOpen.size() > p_nDepth) {
            m_strOut += "</tt:" + m_vecOpen.back() + ">";
            m_vecOpen.pop_back();
        }
    }
    std::vector<std::string> m_vecOpen;
    std::string m_strOut;
};

void splitLeaf(const char* p_szPath, std::string& p_strParent, std::string& p_strLeaf) {
    std::string path = p_szPath;
    size_t slash = path.rfind('/');
    p_strParent = slash == std::string::npos ? "" : path.substr(0, slash);
    p_strLeaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string element(const std::string& p_strName, const std::string& p_strText) {
    return "<tt:" + p_strName + ">" + p_strText + "</tt:" + p_strName + ">";
}

std::string rangeXml(const std::string& p_strName, double p_dMin, double p_dMax) {
    return element(p_strName, element("Min", floatText(p_dMin)) + element("Max", floatText(p_dMax)));
}

// The IrCutFilterAutoAdjustment elements of the settings in force.
std::string irAdjustSettings(const SensorCatalogue& p_stCatalogue) {
    std::string out;
    const std::pair<const char*, u32> kBoundaries[] = {{"ToOn", kKeyNightToDay}, {"ToOff", kKeyDayToNight}};
    for (const auto& b : kBoundaries) {
        const SensorControl* c = findControl(p_stCatalogue, b.second);
        if (c == nullptr || !c->stCurrent.bHeld) continue;
        std::string inner = element("BoundaryType", b.first) +
                            element("BoundaryOffset", floatText(2 * normalised(*c, c->stCurrent.nValue) - 1));
        s32 delay;
        if (held(p_stCatalogue, kKeySwitchDelay, delay)) inner += element("ResponseTime", durationText(delay));
        out += element("IrCutFilterAutoAdjustment", inner);
    }
    return out;
}

std::string irAdjustOptions(const SensorCatalogue& p_stCatalogue) {
    bool toOff = findControl(p_stCatalogue, kKeyDayToNight) != nullptr;
    bool toOn = findControl(p_stCatalogue, kKeyNightToDay) != nullptr;
    if (!toOff && !toOn) return "";
    std::string inner;
    if (toOff && toOn) inner += element("BoundaryType", "Common");
    if (toOn) inner += element("BoundaryType", "ToOn");
    if (toOff) inner += element("BoundaryType", "ToOff");
    inner += element("BoundaryOffset", "true");
    const SensorControl* delay = findControl(p_stCatalogue, kKeySwitchDelay);
    double min, max;
    if (delay != nullptr && controlRange(*delay, min, max)) {
        inner += element("ResponseTimeRange", element("Min", durationText(static_cast<s32>(min))) +
                                                  element("Max", durationText(static_cast<s32>(max))));
    }
    return element("IrCutFilterAutoAdjustment", inner);
}

// ---- Reading a Set ----

class SettingsReader {
public:
    SettingsReader(const SensorCatalogue& p_stCatalogue, KeyValues& p_vecValues, std::string& p_strWhy)
        : m_stCatalogue(p_stCatalogue), m_vecValues(p_vecValues), m_strWhy(p_strWhy) {}

    bool read(const XmlElement& p_stSettings) { return readGroup(p_stSettings, ""); }

private:
    bool refuse(const std::string& p_strWhy) {
        m_strWhy = p_strWhy;
        return false;
    }

    // The rule of a path whose key the channel has, or null.
    const FieldRule* ruleOf(const std::string& p_strPath, const SensorControl*& p_pControl) const {
        for (const FieldRule& r : kFields) {
            if (p_strPath != r.szSettingsPath) continue;
            if (r.eKind == FIELD_IR_ADJUST) {
                p_pControl = findControl(m_stCatalogue, kKeyDayToNight);
                if (p_pControl == nullptr) p_pControl = findControl(m_stCatalogue, kKeyNightToDay);
            } else if (r.eKind == FIELD_NOISE) {
                p_pControl =
                    findControl(m_stCatalogue, kKeyNoise3dSwitch) != nullptr ? noiseStrength(m_stCatalogue) : nullptr;
            } else {
                p_pControl = findControl(m_stCatalogue, r.nKey);
            }
            return p_pControl != nullptr && !isReadOnly(*p_pControl) ? &r : nullptr;
        }
        return nullptr;
    }

    bool isGroup(const std::string& p_strPath) const {
        for (const FieldRule& r : kFields) {
            const SensorControl* control = nullptr;
            if (strncmp(r.szSettingsPath, p_strPath.c_str(), p_strPath.size()) == 0 &&
                r.szSettingsPath[p_strPath.size()] == '/' && ruleOf(r.szSettingsPath, control) != nullptr)
                return true;
        }
        return false;
    }

    bool readGroup(const XmlElement& p_stGroup, const std::string& p_strPath) {
        for (const XmlElement& e : p_stGroup.vecChildren) {
            std::string path = p_strPath.empty() ? e.strName : p_strPath + "/" + e.strName;
            if (e.strNs != kNsSchema) return refuse("field " + path + " is not in the ONVIF schema namespace");
            const SensorControl* control = nullptr;
            const FieldRule* rule = ruleOf(path, control);
            if (rule != nullptr) {
                if (!readField(*rule, *control, e, path)) return false;
            } else if (isGroup(path)) {
                if (!readGroup(e, path)) return false;
            } else {
                return refuse("field " + path + " is not offered by this channel");
            }
        }
        return true;
    }

    bool number(const XmlElement& p_stElement, const std::string& p_strPath, double& p_dValue) {
        if (!parseFloat(p_stElement.strText, p_dValue)) return refuse(p_strPath + " is not a number");
        return true;
    }

    bool within(const std::string& p_strPath, double p_dValue, double p_dMin, double p_dMax) {
        if (p_dValue < p_dMin - 1e-9 || p_dValue > p_dMax + 1e-9) {
            return refuse(p_strPath + " " + floatText(p_dValue) + " is outside " + floatText(p_dMin) + " to " +
                          floatText(p_dMax));
        }
        return true;
    }

    bool readField(const FieldRule& p_stRule, const SensorControl& p_stControl, const XmlElement& p_stElement,
                   const std::string& p_strPath) {
        double value, min, max;
        switch (p_stRule.eKind) {
            case FIELD_LEVEL:
                if (!number(p_stElement, p_strPath, value) || !controlRange(p_stControl, min, max) ||
                    !within(p_strPath, value, min, max))
                    return false;
                m_vecValues.emplace_back(p_stControl.nKey, static_cast<s32>(std::lround(value)));
                return true;
            case FIELD_MODE: {
                std::string name = trimmed(p_stElement.strText);
                std::vector<s32> offered = offeredValues(p_stControl);
                const char* current =
                    p_stControl.stCurrent.bHeld ? modeName(p_stRule, p_stControl.stCurrent.nValue) : nullptr;
                if (current != nullptr && name == current) {
                    m_vecValues.emplace_back(p_stControl.nKey, p_stControl.stCurrent.nValue);
                    return true;
                }
                for (size_t i = 0; i < p_stRule.nModes; ++i) {
                    if (name != p_stRule.pModes[i].szName) continue;
                    for (s32 v : offered) {
                        if (v == p_stRule.pModes[i].nValue) {
                            m_vecValues.emplace_back(p_stControl.nKey, v);
                            return true;
                        }
                    }
                }
                return refuse(p_strPath + " " + name + " is not offered by this channel");
            }
            case FIELD_MENU_UNIT: {
                std::vector<std::pair<s32, double>> items = unitValues(p_stControl, p_stRule.fnUnit);
                if (items.empty()) return refuse(p_strPath + " is not offered by this channel");
                min = max = items[0].second;
                for (const auto& i : items) {
                    min = i.second < min ? i.second : min;
                    max = i.second > max ? i.second : max;
                }
                if (!number(p_stElement, p_strPath, value) || !within(p_strPath, value, min, max)) return false;
                const std::pair<s32, double>* nearest = &items[0];
                for (const auto& i : items)
                    if (std::fabs(i.second - value) < std::fabs(nearest->second - value)) nearest = &i;
                m_vecValues.emplace_back(p_stControl.nKey, nearest->first);
                return true;
            }
            case FIELD_NORMALISED:
                if (!number(p_stElement, p_strPath, value) || !within(p_strPath, value, 0, 1)) return false;
                m_vecValues.emplace_back(p_stControl.nKey, fromNormalised(p_stControl, value));
                return true;
            case FIELD_NOISE:
                if (!number(p_stElement, p_strPath, value) || !within(p_strPath, value, 0, 1)) return false;
                m_vecValues.emplace_back(kKeyNoise3dSwitch, value > 0 ? 1 : 0);
                if (value > 0) m_vecValues.emplace_back(p_stControl.nKey, fromNormalised(p_stControl, value));
                return true;
            case FIELD_IR_ADJUST:
                return readIrAdjust(p_stElement, p_strPath);
        }
        return refuse(p_strPath + " has no rule");
    }

    bool readIrAdjust(const XmlElement& p_stElement, const std::string& p_strPath) {
        const XmlElement* type = nullptr;
        const XmlElement* offset = nullptr;
        const XmlElement* response = nullptr;
        for (const XmlElement& e : p_stElement.vecChildren) {
            if (e.strNs == kNsSchema && e.strName == "BoundaryType") {
                type = &e;
            } else if (e.strNs == kNsSchema && e.strName == "BoundaryOffset") {
                offset = &e;
            } else if (e.strNs == kNsSchema && e.strName == "ResponseTime") {
                response = &e;
            } else {
                return refuse("field " + p_strPath + "/" + e.strName + " is not offered by this channel");
            }
        }
        std::string boundary = type != nullptr ? trimmed(type->strText) : "";
        std::vector<u32> keys;
        if (boundary == "ToOn" || boundary == "Common") keys.push_back(kKeyNightToDay);
        if (boundary == "ToOff" || boundary == "Common") keys.push_back(kKeyDayToNight);
        if (keys.empty()) return refuse(p_strPath + "/BoundaryType must be Common, ToOn or ToOff");
        if (offset != nullptr) {
            double value;
            if (!number(*offset, p_strPath + "/BoundaryOffset", value) ||
                !within(p_strPath + "/BoundaryOffset", value, -1, 1))
                return false;
            for (u32 key : keys) {
                const SensorControl* c = findControl(m_stCatalogue, key);
                if (c == nullptr) {
                    std::string why = p_strPath;
                    why.append(" ").append(boundary).append(" is not offered by this channel");
                    return refuse(why);
                }
                m_vecValues.emplace_back(key, fromNormalised(*c, (value + 1) / 2));
            }
        }
        if (response != nullptr) {
            const SensorControl* delay = findControl(m_stCatalogue, kKeySwitchDelay);
            double seconds, min, max;
            if (delay == nullptr || !controlRange(*delay, min, max))
                return refuse(p_strPath + "/ResponseTime is not offered by this channel");
            if (!parseDuration(trimmed(response->strText), seconds))
                return refuse(p_strPath + "/ResponseTime is not a duration");
            if (!within(p_strPath + "/ResponseTime (s)", seconds, min, max)) return false;
            m_vecValues.emplace_back(kKeySwitchDelay, static_cast<s32>(std::lround(seconds)));
        }
        return true;
    }

    const SensorCatalogue& m_stCatalogue;
    KeyValues& m_vecValues;
    std::string& m_strWhy;
};

}  // namespace

const SensorControl* findControl(const SensorCatalogue& p_stCatalogue, u32 p_nKey) {
    for (const SensorControl& c : p_stCatalogue.vecControls)
        if (c.nKey == p_nKey) return &c;
    return nullptr;
}

std::string imagingSettingsXml(const SensorCatalogue& p_stCatalogue) {
    PathWriter writer;
    for (const FieldRule& r : kFields) {
        std::string parent, leaf;
        splitLeaf(r.szSettingsPath, parent, leaf);
        if (r.eKind == FIELD_IR_ADJUST) {
            std::string xml = irAdjustSettings(p_stCatalogue);
            if (!xml.empty()) writer.put(parent, xml);
            continue;
        }
        if (r.eKind == FIELD_NOISE) {
            s32 on;
            const SensorControl* strength = noiseStrength(p_stCatalogue);
            if (!held(p_stCatalogue, kKeyNoise3dSwitch, on) || strength == nullptr || !strength->stCurrent.bHeld)
                continue;
            writer.put(parent,
                       element(leaf, floatText(on == 0 ? 0 : normalised(*strength, strength->stCurrent.nValue))));
            continue;
        }
        const SensorControl* c = findControl(p_stCatalogue, r.nKey);
        if (c == nullptr || !c->stCurrent.bHeld) continue;
        s32 v = c->stCurrent.nValue;
        std::string text;
        if (r.eKind == FIELD_LEVEL) {
            text = floatText(v);
        } else if (r.eKind == FIELD_MODE) {
            const char* name = modeName(r, v);
            if (name == nullptr) continue;
            text = name;
        } else if (r.eKind == FIELD_MENU_UNIT) {
            for (const auto& i : unitValues(*c, r.fnUnit))
                if (i.first == v) text = floatText(i.second);
            if (text.empty()) continue;
        } else if (r.eKind == FIELD_NORMALISED) {
            text = floatText(normalised(*c, v));
        }
        writer.put(parent, element(leaf, text));
    }
    return writer.finish();
}

std::string imagingOptionsXml(const SensorCatalogue& p_stCatalogue) {
    PathWriter writer;
    for (const FieldRule& r : kFields) {
        std::string parent, leaf;
        splitLeaf(r.szOptionsPath, parent, leaf);
        if (r.eKind == FIELD_IR_ADJUST) {
            std::string xml = irAdjustOptions(p_stCatalogue);
            if (!xml.empty()) writer.put(parent, xml);
            continue;
        }
        if (r.eKind == FIELD_NOISE) {
            if (findControl(p_stCatalogue, kKeyNoise3dSwitch) != nullptr && noiseStrength(p_stCatalogue) != nullptr)
                writer.put(parent, element(leaf, "true"));
            continue;
        }
        const SensorControl* c = findControl(p_stCatalogue, r.nKey);
        if (c == nullptr) continue;
        double min, max;
        if (r.eKind == FIELD_LEVEL) {
            if (controlRange(*c, min, max)) writer.put(parent, rangeXml(leaf, min, max));
        } else if (r.eKind == FIELD_MODE) {
            std::string xml;
            std::vector<const char*> names = offeredModeNames(r, *c);
            if (isReadOnly(*c)) names.assign(1, c->stCurrent.bHeld ? modeName(r, c->stCurrent.nValue) : nullptr);
            for (const char* name : names)
                if (name != nullptr) xml += element(leaf, name);
            if (!xml.empty()) writer.put(parent, xml);
        } else if (r.eKind == FIELD_MENU_UNIT) {
            std::vector<std::pair<s32, double>> items = unitValues(*c, r.fnUnit);
            if (items.empty()) continue;
            min = max = items[0].second;
            for (const auto& i : items) {
                min = i.second < min ? i.second : min;
                max = i.second > max ? i.second : max;
            }
            writer.put(parent, rangeXml(leaf, min, max));
        } else if (r.eKind == FIELD_NORMALISED) {
            writer.put(parent, element(leaf, isReadOnly(*c) ? "false" : "true"));
        }
    }
    return writer.finish();
}

bool readImagingSettings(const XmlElement& p_stSettings, const SensorCatalogue& p_stCatalogue, KeyValues& p_vecValues,
                         std::string& p_strWhy) {
    p_vecValues.clear();
    SettingsReader reader(p_stCatalogue, p_vecValues, p_strWhy);
    return reader.read(p_stSettings);
}

}  // namespace sensoronvif
