// Host sy_system: runs the library's shell command with its absolute paths placed under the device root.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "HostInternal.h"
#include "sy_system.h"

namespace {

// Single-quoted for sh: ' becomes '\''.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// Prefixes each whitespace-separated token that starts with "/" by the quoted root;
// the rest of the token stays unquoted so that globs keep working.
std::string applyRoot(const std::string& command, const std::string& root) {
    if (root == "/") return command;
    std::string quoted = shellQuote(root);
    std::string out;
    bool tokenStart = true;
    for (char c : command) {
        if (tokenStart && c == '/') out += quoted;
        out.push_back(c);
        tokenStart = (c == ' ' || c == '\t' || c == '\n');
    }
    return out;
}

}  // namespace

// Records the command (device form) and runs it with "sh -c" under the device root.
// The timeout is not enforced on the host. Returns the exit status, -1 when it could not run.
int sy_system(const char* command, int /*timeout*/) {
    if (command == nullptr) return -1;
    host::detail::recordShellCommand(command);
    std::string rooted = applyRoot(command, host::detail::requiredDeviceRoot());
    int status = system(rooted.c_str());  // /bin/sh -c rooted
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}
