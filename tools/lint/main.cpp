// sensor-lint: the compliance check of a device tree before it ships. Runs every
// named rule on the tree (or on single files) and prints one line per rule.
#include <cstdio>
#include <string>

#include "Lint.h"
#include "LintReport.h"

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

}  // namespace

int main(int argc, char** argv) {
    sensorlint::LintInput input;
    bool bJson = false;
    bool bTree = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printf("%s", kUsage);
            return 0;
        }
        if (arg == "--version") {
            printf("sensor-lint %s\n", SENSORDLL_VERSION);
            return 0;
        }
        if (arg == "--rules") {
            printRules();
            return 0;
        }
        if (arg == "--json") {
            bJson = true;
            continue;
        }
        const FileOption* option = nullptr;
        for (const FileOption& o : kFileOptions)
            if (arg == o.name) option = &o;
        if (option != nullptr) {
            if (i + 1 >= argc) {
                fprintf(stderr, "sensor-lint: %s needs a file\n%s", arg.c_str(), kUsage);
                return 2;
            }
            input.files.push_back({option->role, argv[++i]});
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "sensor-lint: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        if (bTree) {
            fprintf(stderr, "sensor-lint: one tree at a time\n%s", kUsage);
            return 2;
        }
        input.tree = arg;
        bTree = true;
    }
    if (!bTree && input.files.empty()) input.tree = ".";

    sensorlint::Report report;
    std::string error;
    if (!sensorlint::lintTree(input, report, error)) {
        fprintf(stderr, "sensor-lint: %s\n", error.c_str());
        return 2;
    }
    std::string out = bJson ? sensorlint::formatJson(report, input.tree) : sensorlint::formatText(report);
    fwrite(out.data(), 1, out.size(), stdout);
    return report.failed() ? 1 : 0;
}
