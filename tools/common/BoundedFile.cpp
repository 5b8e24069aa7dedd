// Bounded reading of regular files for the tools: the host platform's reader,
// with the file named in the reason.
#include "BoundedFile.h"

#include "HostControls.h"

namespace boundedfile {

bool readRegularFile(const std::string& p_strPath, size_t p_nLimit, std::string& p_strBytes, std::string& p_strError) {
    std::string why;
    if (host::readRegularFile(p_strPath, p_nLimit, p_strBytes, why)) {
        p_strError.clear();
        return true;
    }
    p_strError = p_strPath + ": " + why;
    return false;
}

}  // namespace boundedfile
