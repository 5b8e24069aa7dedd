// The host tools' one option parser: a table of options, the same forms and
// the same messages in every tool. Long options take their value as the next
// argument or after "=" ("--channel 2", "--channel=2"); short ones as the next
// argument or joined ("-e init", "-einit"); flags take none; "--" ends the
// options. Messages: "unknown option X", "X needs a value", "X takes no
// value", "unexpected argument X".
//
// Threads: the tool's main thread, before anything else runs.
#ifndef TOOLS_COMMON_TOOLOPTIONS_H
#define TOOLS_COMMON_TOOLOPTIONS_H

#include <functional>
#include <string>
#include <vector>

namespace sensortools {

struct TreeOptions;

// One option of a tool.
struct ToolOption {
    enum Value { kNone, kRequired, kOptional };
    const char* szLong;  // "channel" for --channel; null for a short option alone
    char cShort;         // 'e' for -e; 0 for none
    Value eValue;
    // Takes the option: p_pValue is its value (null when it has none). False
    // with a one-line reason in p_strError refuses it.
    std::function<bool(const std::string* p_pValue, std::string& p_strError)> fnTake;
};

// The arguments that are not options, one at a time; null: none is allowed.
using PositionalArgument = std::function<bool(const std::string& p_strArgument, std::string& p_strError)>;

// Reads argv[1..] against the table, in order. False with the one-line reason.
bool parseToolOptions(int argc, char** argv, const std::vector<ToolOption>& p_vecOptions,
                      const PositionalArgument& p_fnPositional, std::string& p_strError);

// The message a tool prints for a bad command line: "TOOL: REASON (TOOL --help
// lists the options)". The tool exits with status 2 after it.
std::string optionError(const std::string& p_strTool, const std::string& p_strReason);

// Ready-made rows for what every tool takes alike.
ToolOption flagOption(const char* p_szLong, char p_cShort, bool& p_bFlag);
ToolOption textOption(const char* p_szLong, char p_cShort, std::string& p_strValue);
// --channel N: the camera number, 1 or 2.
ToolOption channelOption(int& p_nChannel);
// --root DIR, --sample DIR, --model FILE.
std::vector<ToolOption> treeOptions(TreeOptions& p_stTree);

}  // namespace sensortools

#endif
