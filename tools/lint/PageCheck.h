// The page of one module on one camera, made by the library's own merge and
// trimming on the host platform, checked with the style rules; faults that only
// the page shows are named by the diversity entry (or the trimming) that made them.
#ifndef TOOLS_LINT_PAGECHECK_H
#define TOOLS_LINT_PAGECHECK_H

#include <set>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "LintFault.h"
#include "ModelRules.h"

class ModuleConfigure;

namespace sensorlint {

class XmlFile;

struct PageInput {
    int camera = 1;  // camera channel (setChannelID)
    const ModuleConfigure* module = nullptr;
    const XmlFile* style = nullptr;      // the style document the device type chooses (well-formed)
    const XmlFile* diversity = nullptr;  // its diversity document (well-formed, or null when absent)
    std::set<std::string> known;         // faults already reported on those two files
    const SensorModel* model = nullptr;  // the loaded sensor model (null: none)
    std::string modelName;
};

struct PageResult {
    std::vector<KeyVal> factory;  // the factory list init derives for this module and camera
};

// Builds and checks the page; the current device root must hold the tree and
// the host ISP the sensor model. Faults go into the report.
PageResult checkPage(const PageInput& p_stInput, const KeyNames& p_objKeys, FlaggedCommands& p_setFlagged,
                     Report& p_objReport);

}  // namespace sensorlint

#endif
