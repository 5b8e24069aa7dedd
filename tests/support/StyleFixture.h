// Shared helpers of the style tests: the console-capturing fixture, heap texts, XML queries.
#ifndef TESTS_SUPPORT_STYLEFIXTURE_H
#define TESTS_SUPPORT_STYLEFIXTURE_H

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Console.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"

namespace styletest {

// A heap copy of a text, as the configuration hands texts around (malloc/free).
inline char* heapText(const std::string& p_strText) {
    char* p = static_cast<char*>(malloc(p_strText.size() + 1));
    memcpy(p, p_strText.c_str(), p_strText.size() + 1);
    return p;
}

// Fixture: device root, console captured (shown when the test fails).
class StyleTest : public testsupport::ConsoleTest {
protected:
    // Any failed check in the error log; every line of a report carries the assert tag, so
    // this also finds a check whose condition was too long for a log text.
    static bool anyCheckReported() { return testsupport::errorLog().find("[sensor assert]") != std::string::npos; }
};

// StyleTest with the process-wide beaway flag off (so id 11 stays in the style),
// restored afterwards.
class BeawayOffStyleTest : public StyleTest {
protected:
    void SetUp() override {
        StyleTest::SetUp();
        m_bBeaway = g_bShoWBeawayFalg.load();
        setshowBeawayFalg(false);
    }
    void TearDown() override {
        setshowBeawayFalg(m_bBeaway);
        StyleTest::TearDown();
    }

private:
    bool m_bBeaway = true;
};

// A parsed copy of an XML text for the assertions.
class XmlView {
public:
    explicit XmlView(const std::string& p_strText) { m_objDoc.Parse(p_strText.c_str()); }
    bool ok() const { return !m_objDoc.Error() && m_objDoc.RootElement() != nullptr; }
    const TiXmlElement* root() const { return m_objDoc.RootElement(); }

    // Elements carrying "id" p_nId, in document order.
    std::vector<const TiXmlElement*> byId(int p_nId) const {
        std::vector<const TiXmlElement*> out;
        collect(root(), p_nId, out);
        return out;
    }
    // The "value" of the first element with the id ("" when there is none).
    std::string value(int p_nId) const {
        auto nodes = byId(p_nId);
        if (nodes.empty() || nodes[0]->Attribute("value") == nullptr) return "";
        return nodes[0]->Attribute("value");
    }
    // The "index" texts of the first element's option children, joined by ",".
    std::string options(int p_nId) const {
        auto nodes = byId(p_nId);
        if (nodes.empty()) return "<none>";
        return childIndices(nodes[0]);
    }
    static std::string childIndices(const TiXmlElement* p_pNode) {
        std::string out;
        for (const TiXmlElement* c = p_pNode->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (!out.empty()) out += ",";
            out += c->Attribute("index") ? c->Attribute("index") : "-";
        }
        return out;
    }
    // "key" (with the "n" attribute, when present, as key.n) of the root's children, joined by ",".
    std::string tabs() const {
        std::string out;
        if (root() == nullptr) return "<no root>";
        for (const TiXmlElement* t = root()->FirstChildElement(); t; t = t->NextSiblingElement()) {
            if (!out.empty()) out += ",";
            out += t->Attribute("key") ? t->Attribute("key") : "?";
            if (t->Attribute("n")) out += std::string(".") + t->Attribute("n");
        }
        return out;
    }

private:
    static void collect(const TiXmlElement* p_pNode, int p_nId, std::vector<const TiXmlElement*>& p_vecOut) {
        if (p_pNode == nullptr) return;
        const char* id = p_pNode->Attribute("id");
        if (id != nullptr && atoi(id) == p_nId) p_vecOut.push_back(p_pNode);
        for (const TiXmlElement* c = p_pNode->FirstChildElement(); c; c = c->NextSiblingElement())
            collect(c, p_nId, p_vecOut);
    }
    TiXmlDocument m_objDoc;
};

// Sets the range of one command on ISP channel 0 and lists the given commands.
inline void ispCommands(const std::vector<uint32_t>& p_vecCmds, int p_nChannel = 0) {
    host::ispSetCommandList(p_nChannel, p_vecCmds);
}
inline void ispRange(uint32_t p_nCmd, int32_t p_nDefault, const std::vector<int32_t>& p_vecItems, int p_nChannel = 0) {
    host::IspRange range;
    range.defaultValue = p_nDefault;
    range.items = p_vecItems;
    host::ispSetRange(p_nChannel, p_nCmd, range);
}

// Text nested p_nDepth elements deep.
inline std::string nested(int p_nDepth) {
    std::string s;
    for (int i = 0; i < p_nDepth; ++i) s += "<a>";
    for (int i = 0; i < p_nDepth; ++i) s += "</a>";
    return s;
}

// The attributes a0="0" a1="1" ... of one tag, p_nCount of them, each after a blank.
inline std::string attributeList(int p_nCount) {
    std::string s;
    for (int i = 0; i < p_nCount; ++i) s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return s;
}

// A style whose one element carries p_nCount attributes.
inline std::string manyAttributes(int p_nCount) { return "<style><item" + attributeList(p_nCount) + "/></style>"; }

}  // namespace styletest

#endif
