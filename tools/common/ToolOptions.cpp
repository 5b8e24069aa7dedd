// The option table reader shared by the host tools.
#include "ToolOptions.h"

#include <cstring>

#include "ToolChannel.h"

namespace sensortools {

namespace {

const ToolOption* findLong(const std::vector<ToolOption>& p_vecOptions, const std::string& p_strName) {
    for (const ToolOption& option : p_vecOptions) {
        if (option.szLong != nullptr && p_strName == option.szLong) return &option;
    }
    return nullptr;
}

const ToolOption* findShort(const std::vector<ToolOption>& p_vecOptions, char p_cName) {
    for (const ToolOption& option : p_vecOptions) {
        if (option.cShort != 0 && option.cShort == p_cName) return &option;
    }
    return nullptr;
}

// "--name[=value]": the option and its value from the argument, or the next one.
bool takeLong(int argc, char** argv, int& p_nIndex, const std::vector<ToolOption>& p_vecOptions,
              std::string& p_strError) {
    const std::string arg = argv[p_nIndex];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const ToolOption* option = findLong(p_vecOptions, name);
    const std::string given = "--" + name;
    if (option == nullptr) {
        p_strError = "unknown option " + given;
        return false;
    }
    if (eq != std::string::npos) {
        if (option->eValue == ToolOption::kNone) {
            p_strError = given + " takes no value";
            return false;
        }
        const std::string value = arg.substr(eq + 1);
        return option->fnTake(&value, p_strError);
    }
    if (option->eValue != ToolOption::kRequired) return option->fnTake(nullptr, p_strError);
    if (p_nIndex + 1 >= argc) {
        p_strError = given + " needs a value";
        return false;
    }
    const std::string value = argv[++p_nIndex];
    return option->fnTake(&value, p_strError);
}

// "-x", "-x value", "-xvalue".
bool takeShort(int argc, char** argv, int& p_nIndex, const std::vector<ToolOption>& p_vecOptions,
               std::string& p_strError) {
    const std::string arg = argv[p_nIndex];
    const ToolOption* option = findShort(p_vecOptions, arg[1]);
    const std::string given = arg.substr(0, 2);
    if (option == nullptr) {
        p_strError = "unknown option " + given;
        return false;
    }
    if (option->eValue == ToolOption::kNone) {
        if (arg.size() > 2) {
            p_strError = given + " takes no value";
            return false;
        }
        return option->fnTake(nullptr, p_strError);
    }
    if (arg.size() > 2) {
        const std::string value = arg.substr(2);
        return option->fnTake(&value, p_strError);
    }
    if (option->eValue == ToolOption::kOptional) return option->fnTake(nullptr, p_strError);
    if (p_nIndex + 1 >= argc) {
        p_strError = given + " needs a value";
        return false;
    }
    const std::string value = argv[++p_nIndex];
    return option->fnTake(&value, p_strError);
}

}  // namespace

bool parseToolOptions(int argc, char** argv, const std::vector<ToolOption>& p_vecOptions,
                      const PositionalArgument& p_fnPositional, std::string& p_strError) {
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = true;
        if (!bOptionsEnded && arg == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            ok = takeLong(argc, argv, i, p_vecOptions, p_strError);
        } else if (!bOptionsEnded && arg.size() > 1 && arg[0] == '-') {
            ok = takeShort(argc, argv, i, p_vecOptions, p_strError);
        } else if (p_fnPositional) {
            ok = p_fnPositional(arg, p_strError);
        } else {
            p_strError = "unexpected argument " + arg;
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

std::string optionError(const std::string& p_strTool, const std::string& p_strReason) {
    return p_strTool + ": " + p_strReason + " (" + p_strTool + " --help lists the options)";
}

ToolOption flagOption(const char* p_szLong, char p_cShort, bool& p_bFlag) {
    return {p_szLong, p_cShort, ToolOption::kNone, [&p_bFlag](const std::string*, std::string&) {
                p_bFlag = true;
                return true;
            }};
}

ToolOption textOption(const char* p_szLong, char p_cShort, std::string& p_strValue) {
    return {p_szLong, p_cShort, ToolOption::kRequired, [&p_strValue](const std::string* p_pValue, std::string&) {
                p_strValue = *p_pValue;
                return true;
            }};
}

ToolOption channelOption(int& p_nChannel) {
    return {"channel", 0, ToolOption::kRequired, [&p_nChannel](const std::string* p_pValue, std::string& p_strError) {
                if (*p_pValue != "1" && *p_pValue != "2") {
                    p_strError = "--channel takes 1 or 2";
                    return false;
                }
                p_nChannel = (*p_pValue)[0] - '0';
                return true;
            }};
}

std::vector<ToolOption> treeOptions(TreeOptions& p_stTree) {
    return {textOption("root", 0, p_stTree.root), textOption("sample", 0, p_stTree.sample),
            textOption("model", 0, p_stTree.model)};
}

}  // namespace sensortools
