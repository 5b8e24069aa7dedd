// sensor-lint's check of a device tree: every rule on the tree's files and on
// the page of each module that fits the machine, made by the library itself.
//
// Runs on the calling thread. It reads only the files the rules check (regular
// files within the tree, each of a size a device holds), places those the
// library reads in a private device root, makes that the host platform's device
// root and loads the sensor model into the host ISP; afterwards the device root
// is set back, the simulation reset and the private root removed. No controller may exist meanwhile, and nothing else
// may use the host platform. The library's console lines are kept off standard output.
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
    // Every warning is a failure (a missing sensor model among them).
    bool strict = false;
};

// Runs every rule. False, with the reason (which names the file), when the
// tree is no directory, a named file cannot be read or the private root cannot
// be made; the report is then empty. A file of the tree that is refused (a
// symbolic link out of the tree or into a loop, not a regular file, too large)
// is a finding of tree-files.
bool lintTree(const LintInput& p_stInput, Report& p_objReport, std::string& p_strError);

}  // namespace sensorlint

#endif
