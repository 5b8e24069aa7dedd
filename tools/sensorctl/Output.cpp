// Marked lines or JSON lines: the two forms of sensorctl's own output.
#include "Output.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "Console.h"

namespace sensorctl {

const char* const kWarningMarker = "=! ";

namespace {

std::atomic<bool> g_bJson(false);

// One JSON line; texts that are not UTF-8 keep their other characters.
std::string jsonLine(const nlohmann::json& p_objValue) {
    return p_objValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string visibleZeros(const std::string& p_strText) {
    std::string strOut;
    for (char c : p_strText) {
        if (c == '\0') {
            strOut += "\\0";
        } else {
            strOut += c;
        }
    }
    return strOut;
}

}  // namespace

void setJsonOutput(bool p_bOn) { g_bJson.store(p_bOn); }
bool jsonOutput() { return g_bJson.load(); }

void printReply(const std::string& p_strLine, const Reply& p_stReply) {
    if (jsonOutput()) {
        nlohmann::json objOut = p_stReply.data.is_object() ? p_stReply.data : nlohmann::json::object();
        objOut["command"] = p_strLine;
        objOut["ok"] = p_stReply.ok && !p_stReply.failed;
        objOut["result"] = p_stReply.text;
        if (p_stReply.failed) objOut["meaning"] = p_stReply.meaning;
        if (!p_stReply.lines.empty()) objOut["lines"] = p_stReply.lines;
        if (!p_stReply.warnings.empty()) objOut["warnings"] = p_stReply.warnings;
        printOwnLines(jsonLine(objOut));
        return;
    }
    std::string strOut =
        std::string(kResultMarker) +
        (p_stReply.bare ? p_stReply.text
                        : visibleZeros(p_strLine) + " -> " + (p_stReply.ok ? "" : "error: ") + p_stReply.text) +
        "\n";
    if (p_stReply.failed && !p_stReply.meaning.empty())
        strOut += std::string(kWarningMarker) + p_stReply.meaning + "\n";
    for (const std::string& line : p_stReply.warnings) strOut += std::string(kWarningMarker) + line + "\n";
    for (const std::string& line : p_stReply.lines) strOut += std::string(kPayloadMarker) + line + "\n";
    printOwnLines(strOut);
}

void printEnd(const std::string& p_strReason) {
    if (jsonOutput()) {
        printOwnLines(jsonLine({{"end", p_strReason}, {"result", "uinit"}}));
    } else {
        printOwnLines(std::string(kResultMarker) + "end (" + p_strReason + ") -> uinit\n");
    }
}

void printDeviceRoot(const std::string& p_strDir) {
    if (jsonOutput()) {
        printOwnLines(jsonLine({{"device_root", p_strDir}}));
    } else {
        printOwnLines(std::string(kResultMarker) + "device root " + p_strDir + "\n");
    }
}

void printTraceLine(const std::string& p_strLine) {
    if (jsonOutput()) {
        printOwnLines(jsonLine({{"trace", p_strLine}}));
    } else {
        printOwnLines(std::string(kTraceMarker) + p_strLine + "\n");
    }
}

}  // namespace sensorctl
