// Fuzz target: the ONVIF adapter's reading of a request: the bounded XML
// reader, the UsernameToken and its Created time, and the ImagingSettings of a
// SetImagingSettings against a catalogue like the sample channel's.
//
// Input: a request body. Properties: the reader never reads past its input
// and keeps its depth bound; a document it accepts, written out again, reads
// back as the same tree; every key value a Set yields belongs to a control of
// the catalogue and lies within its range or menu; the settings and options
// written from the catalogue are documents the reader accepts; the same text
// taken as a WS-Discovery Probe gets either no answer or a ProbeMatches the
// reader accepts.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ImagingMap.h"
#include "OnvifXml.h"
#include "SensorCatalogue.h"
#include "SensorOnvif.h"
#include "WsSecurity.h"

namespace {

using namespace sensoronvif;

SensorControl control(u32 p_nKey, const char* p_szType, s32 p_nMin, s32 p_nMax,
                      std::vector<SensorMenuItem> p_vecMenu = {}) {
    SensorControl c;
    c.nKey = p_nKey;
    c.bInStyle = true;
    c.strType = p_szType;
    c.bHasRange = p_vecMenu.empty();
    c.nMin = p_nMin;
    c.nMax = p_nMax;
    c.nStep = 1;
    c.vecMenu = p_vecMenu;
    c.nFactory = p_nMin;
    c.stCurrent = {true, p_vecMenu.empty() ? p_nMin : p_vecMenu.front().nIndex};
    c.bHasIspRange = false;
    c.nIspDefault = 0;
    c.eTarget = SNS_TARGET_ISP;
    return c;
}

const SensorCatalogue& catalogue() {
    static SensorCatalogue c = [] {
        SensorCatalogue built;
        built.nCurScheme = 0;
        built.nSchemeSum = 4;
        for (u32 key :
             {34u, 2337u, 2353u, 2321u, 130u, 65u, 66u, 770u, 771u, 2369u, 2401u, 2417u, 2312u, 2313u, 145u, 146u})
            built.vecControls.push_back(control(key, "slider", 0, 100));
        built.vecControls.push_back(control(147, "spin", 1, 60));
        for (u32 key : {128u, 2400u, 2416u, 2308u}) built.vecControls.push_back(control(key, "switch", 0, 1));
        built.vecControls.push_back(control(16, "combo", 0, 0, {{0, "Auto"}, {1, "Manual"}, {2, "ShutterPriority"}}));
        built.vecControls.push_back(control(49, "combo", 0, 0, {{1, "1/25"}, {3, "1/50"}, {8, "1/500"}}));
        built.vecControls.push_back(control(50, "combo", 0, 0, {{1, "1/25"}, {2, "1/30"}, {10, "1/2000"}}));
        built.vecControls.push_back(control(144, "combo", 0, 0, {{0, "Auto"}, {1, "Day"}, {2, "Night"}}));
        built.vecControls.push_back(control(768, "combo", 0, 0, {{0, "Auto"}, {1, "Manual"}, {3, "Outdoor"}}));
        built.vecControls.push_back(control(1536, "combo", 0, 0, {{0, "Auto"}, {1, "Manual"}}));
        built.vecControls.push_back(control(1537, "combo", 0, 0, {{1, "10cm"}, {4, "1.5m"}}));
        built.vecControls.push_back(control(2368, "combo", 0, 0, {{0, "Off"}, {1, "On"}}));
        built.vecControls.push_back(control(2309, "combo", 0, 0, {{0, "Auto"}, {1, "Manual"}}));
        built.vecControls.push_back(control(8207, "combo", 0, 0, {{0, "Slow"}, {2, "Fast"}}));
        return built;
    }();
    return c;
}

// The namespace of the xml prefix: bound without a declaration, and to no other prefix.
const char* const kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

void write(const XmlElement& p_stElement, std::string& p_strOut) {
    const bool xmlNs = p_stElement.strNs == kXmlNamespace;
    std::string name = (p_stElement.strNs.empty() ? "" : xmlNs ? "xml:" : "e:") + p_stElement.strName;
    p_strOut += "<" + name;
    if (!xmlNs)
        p_strOut += p_stElement.strNs.empty() ? " xmlns=\"\"" : " xmlns:e=\"" + xmlEscape(p_stElement.strNs) + "\"";
    for (size_t i = 0; i < p_stElement.vecAttributes.size(); ++i) {
        const XmlAttribute& a = p_stElement.vecAttributes[i];
        std::string prefix = a.strNs == kXmlNamespace ? "xml" : "a" + std::to_string(i);
        if (!a.strNs.empty() && a.strNs != kXmlNamespace)
            p_strOut += " xmlns:" + prefix + "=\"" + xmlEscape(a.strNs) + "\"";
        p_strOut +=
            " " + (a.strNs.empty() ? std::string() : prefix + ":") + a.strName + "=\"" + xmlEscape(a.strValue) + "\"";
    }
    p_strOut += ">" + xmlEscape(p_stElement.strText);
    for (const XmlElement& c : p_stElement.vecChildren) write(c, p_strOut);
    p_strOut += "</" + name + ">";
}

bool sameTree(const XmlElement& p_stA, const XmlElement& p_stB) {
    if (p_stA.strNs != p_stB.strNs || p_stA.strName != p_stB.strName || p_stA.strText != p_stB.strText ||
        p_stA.vecAttributes.size() != p_stB.vecAttributes.size() ||
        p_stA.vecChildren.size() != p_stB.vecChildren.size())
        return false;
    for (size_t i = 0; i < p_stA.vecAttributes.size(); ++i)
        if (p_stA.vecAttributes[i].strNs != p_stB.vecAttributes[i].strNs ||
            p_stA.vecAttributes[i].strName != p_stB.vecAttributes[i].strName ||
            p_stA.vecAttributes[i].strValue != p_stB.vecAttributes[i].strValue)
            return false;
    for (size_t i = 0; i < p_stA.vecChildren.size(); ++i)
        if (!sameTree(p_stA.vecChildren[i], p_stB.vecChildren[i])) return false;
    return true;
}

int depth(const XmlElement& p_stElement) {
    int deepest = 0;
    for (const XmlElement& c : p_stElement.vecChildren) {
        int d = depth(c);
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

bool valueOffered(const SensorControl& p_stControl, s32 p_nValue) {
    if (p_stControl.vecMenu.empty()) return p_nValue >= p_stControl.nMin && p_nValue <= p_stControl.nMax;
    for (const SensorMenuItem& m : p_stControl.vecMenu)
        if (m.nIndex == p_nValue) return true;
    return false;
}

const XmlElement* findSettings(const XmlElement& p_stElement, int p_nBudget) {
    if (p_stElement.strName == "ImagingSettings") return &p_stElement;
    if (p_nBudget == 0) return nullptr;
    for (const XmlElement& c : p_stElement.vecChildren)
        if (const XmlElement* found = findSettings(c, p_nBudget - 1)) return found;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        XmlLimits limits;
        XmlElement root;
        std::string detail;
        std::string wrapped = "<r xmlns:tt=\"http://www.onvif.org/ver10/schema\">" + imagingSettingsXml(catalogue()) +
                              imagingOptionsXml(catalogue()) + "</r>";
        FUZZ_REQUIRE(readXml(wrapped, limits, root, detail) == XML_OK);
        return true;
    }();
    (void)once;
    std::string text(reinterpret_cast<const char*>(data), size);
    XmlLimits limits;
    limits.nMaxDepth = 24;
    XmlElement root;
    std::string detail;
    if (readXml(text, limits, root, detail) != XML_OK) return 0;
    FUZZ_REQUIRE(depth(root) <= limits.nMaxDepth);

    std::string again;
    write(root, again);
    XmlLimits wider;
    wider.nMaxAttributes = 2 * limits.nMaxAttributes + 1;  // the rewrite declares a prefix per attribute
    XmlElement reread;
    FUZZ_REQUIRE(readXml(again, wider, reread, detail) == XML_OK);
    FUZZ_REQUIRE(sameTree(root, reread));

    std::string matches;
    if (onvifAnswerProbe(text, "http://127.0.0.1/onvif/device_service?a=1&b=2", "urn:uuid:device",
                         {"onvif://www.onvif.org/name/x", "onvif://www.onvif.org/type/video_encoder"},
                         "urn:uuid:answer", matches)) {
        XmlElement answer;
        FUZZ_REQUIRE(readXml(matches, XmlLimits(), answer, detail) == XML_OK);
    }

    const XmlElement* header = root.child("Header");
    UsernameToken token;
    std::string why;
    if (readUsernameToken(header, token, why)) {
        time_t created;
        parseDateTime(token.stProof.strCreated, created);
    }

    if (const XmlElement* settings = findSettings(root, 4)) {
        KeyValues values;
        if (readImagingSettings(*settings, catalogue(), values, why)) {
            for (const auto& v : values) {
                const SensorControl* c = findControl(catalogue(), v.first);
                FUZZ_REQUIRE(c != nullptr);
                FUZZ_REQUIRE(valueOffered(*c, v.second));
            }
        }
    }
    return 0;
}
