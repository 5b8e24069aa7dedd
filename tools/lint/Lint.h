// sensor-lint's check of a device tree: every rule on the tree's files and on
// the page of each module that fits the machine, made by the library itself.
//
// Runs on the calling thread. It lays out a working copy of the tree, makes it
// the host platform's device root and loads the tree's sensor model into the
// host ISP; afterwards the device root is set back, the simulation reset and the
// copy removed. No controller may exist meanwhile, and nothing else may use the
// host platform. The library's console lines are kept off standard output.
#ifndef TOOLS_LINT_LINT_H
#define TOOLS_LINT_LINT_H

#include <string>
#include <vector>

#include "LintReport.h"

namespace sensorlint {

// What a single file given by option stands for.
enum class FileRole { MachineInfo, ModuleConfig, Style, Diversity, Model };

struct NamedFile {
    FileRole role;
    std::string path;  // host path
};

struct LintInput {
    // The device tree (host path); empty: no tree, only the named files.
    std::string tree;
    // Single files; they take the place of the tree's file of their role. A
    // style or diversity document belongs to the thermal family when its file
    // name holds "Thermal", to the dome family when it holds "dome", else to
    // the family of Style.xml.
    std::vector<NamedFile> files;
};

// Runs every rule. False, with the reason, when the tree cannot be laid out
// (no such directory, an unreadable named file); the report is then empty.
bool lintTree(const LintInput& p_stInput, Report& p_objReport, std::string& p_strError);

}  // namespace sensorlint

#endif
