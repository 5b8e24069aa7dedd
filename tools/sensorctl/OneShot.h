// The one-shot options of sensorctl (-l, -L, --get-ctrl, --set-ctrl, --all,
// --snapshot, --list-devices): each one answer, in the forms a v4l2-ctl user
// knows, on standard output; errors on standard error.
#ifndef SENSORCTL_ONESHOT_H
#define SENSORCTL_ONESHOT_H

#include <string>
#include <vector>

#include "Commands.h"

namespace sensorctl {

// One one-shot option as given.
struct OneShot {
    enum Kind { kList, kListMenus, kGet, kSet, kAll, kSnapshot, kDevices };
    Kind eKind;
    std::string strValue;  // the control list, the pairs or the file
};

// The commands a one-shot runs in the marked form of a script (with -e or
// --json): "list --brief", "get A B", "set A=1,B=2", ...
std::vector<std::string> oneShotCommands(const OneShot& p_stShot);

// "NAME=VALUE" pairs of --set-ctrl that are not such a pair ("brightness"),
// each a line for standard error; empty when every pair has its form.
std::vector<std::string> malformedPairs(const std::string& p_strPairs);

// What the run does with the values set: saved on a tree of the user's (or a
// kept copy), or a note that the temporary copy goes with them.
struct OneShotTree {
    bool bKept;  // --root, or --keep: the values set are saved
};

// Runs the one-shots after init (when any needs a running channel), each
// answer in its plain form; the number of errors (each also on standard error).
int runOneShots(Session& p_objSession, const std::vector<OneShot>& p_vecShots, const OneShotTree& p_stTree);

// The lines of --list-devices: the machine, its modules and its cameras.
std::vector<std::string> deviceLines();

}  // namespace sensorctl

#endif
