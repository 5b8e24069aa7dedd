// sensor-lint: the compliance check of a device tree before it ships. Runs every
// named rule on the tree (or on single files) and prints one line per rule.
#include <cstdio>
#include <string>
#include <vector>

#include "Lint.h"
#include "LintReport.h"
#include "ToolOptions.h"

namespace {

const char* const kUsage =
    "usage: sensor-lint [--json] [options] [TREE]\n"
    "\n"
    "Checks a device tree (the layout of examples/device; default: the current\n"
    "directory) or single files, and prints one line per rule: \"test NAME: OK\",\n"
    "\"test NAME: FAIL (file:line:column: reason)\" or \"test NAME: WARN (...)\",\n"
    "one line per finding, then the totals. The exit status is 1 when any rule\n"
    "fails, 2 when the tree or a file cannot be read, 0 otherwise.\n"
    "\n"
    "options:\n"
    "  --json               the same results as one JSON document\n"
    "  --strict             every warning is a failure (a missing sensor model too)\n"
    "  --style FILE         a style document (of the thermal family when its name\n"
    "                       holds \"Thermal\", of the dome family with \"dome\", else\n"
    "                       of Style.xml's)\n"
    "  --diversity FILE     a style diversity document (families as for --style)\n"
    "  --module-config FILE the module configuration document\n"
    "  --machine-info FILE  the machine information\n"
    "  --model FILE         the sensor model\n"
    "  --rules              the rules and what each checks\n"
    "  --help               this text\n"
    "  --version            the version (that of the project, its libraries and tools)\n"
    "\n"
    "A file given by option takes the place of the tree's file of that role; with\n"
    "files and no TREE only those files are checked.\n";

struct FileOption {
    const char* name;
    sensorlint::FileRole role;
};
const FileOption kFileOptions[] = {
    {"--style", sensorlint::FileRole::Style},
    {"--diversity", sensorlint::FileRole::Diversity},
    {"--module-config", sensorlint::FileRole::ModuleConfig},
    {"--machine-info", sensorlint::FileRole::MachineInfo},
    {"--model", sensorlint::FileRole::Model},
};

void printRules() {
    for (const sensorlint::RuleInfo& rule : sensorlint::ruleTable())
        printf("%s\n  checks: %s\n  why: %s\n", rule.name, rule.checks, rule.why);
}

// The option table of sensor-lint (the tools' one parser: "--style FILE" and
// "--style=FILE" alike); TREE is the one argument that is no option.
std::vector<sensortools::ToolOption> optionTable(sensorlint::LintInput& input, bool& json, bool& help, bool& version,
                                                 bool& rules) {
    using sensortools::ToolOption;
    std::vector<ToolOption> table = {
        sensortools::flagOption("json", 0, json),   sensortools::flagOption("strict", 0, input.strict),
        sensortools::flagOption("help", 'h', help), sensortools::flagOption("version", 0, version),
        sensortools::flagOption("rules", 0, rules),
    };
    for (const FileOption& option : kFileOptions) {
        const sensorlint::FileRole role = option.role;
        table.push_back(
            {option.name + 2, 0, ToolOption::kRequired, [&input, role](const std::string* value, std::string&) {
                 input.files.push_back({role, *value});
                 return true;
             }});
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    sensorlint::LintInput input;
    bool bJson = false, bHelp = false, bVersion = false, bRules = false;
    bool bTree = false;
    std::string error;
    const sensortools::PositionalArgument takeTree = [&](const std::string& p_strTree, std::string& p_strError) {
        if (bTree) {
            p_strError = "one tree at a time";
            return false;
        }
        input.tree = p_strTree;
        bTree = true;
        return true;
    };
    if (!sensortools::parseToolOptions(argc, argv, optionTable(input, bJson, bHelp, bVersion, bRules), takeTree,
                                       error)) {
        fprintf(stderr, "%s\n", sensortools::optionError("sensor-lint", error).c_str());
        return 2;
    }
    if (bHelp) {
        printf("%s", kUsage);
        return 0;
    }
    if (bVersion) {
        printf("sensor-lint %s\n", SENSORDLL_VERSION);
        return 0;
    }
    if (bRules) {
        printRules();
        return 0;
    }
    if (!bTree && input.files.empty()) input.tree = ".";

    sensorlint::Report report;
    if (!sensorlint::lintTree(input, report, error)) {
        fprintf(stderr, "sensor-lint: %s\n", error.c_str());
        return 2;
    }
    std::string out = bJson ? sensorlint::formatJson(report, input.tree) : sensorlint::formatText(report);
    fwrite(out.data(), 1, out.size(), stdout);
    return report.failed() ? 1 : 0;
}
