// SHA-1 (FIPS 180-4) and Base64 (RFC 4648), as the WS-Security password digest needs them.
#ifndef SENSOR_ONVIF_SHA1_H
#define SENSOR_ONVIF_SHA1_H

#include <string>

namespace sensoronvif {

// The 20-byte SHA-1 digest of p_strData.
std::string sha1(const std::string& p_strData);

// Base64 with padding, the standard alphabet.
std::string base64Encode(const std::string& p_strData);
// Decodes padded Base64 (blanks between groups are skipped); false for any
// other character, a bad length or bad padding.
bool base64Decode(const std::string& p_strText, std::string& p_strData);

}  // namespace sensoronvif

#endif
