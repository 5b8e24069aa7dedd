// The mapping between ONVIF's ImagingSettings20 / ImagingOptions20 and the
// channel's keys: one table row per field (docs/onvif.md has the
// table with the rule of each). Settings are read from the catalogue's current
// scheme; options from its ranges and menus (trimmed style, ISP lists), so a
// field whose key the channel lacks is absent.
#ifndef SENSOR_ONVIF_IMAGINGMAP_H
#define SENSOR_ONVIF_IMAGINGMAP_H

#include <string>
#include <utility>
#include <vector>

#include "SensorCatalogue.h"
#include "SensorTypes.h"

namespace sensoronvif {

struct XmlElement;

using KeyValues = std::vector<std::pair<u32, s32>>;

// The content of tt:ImagingSettings20 for the values in force.
std::string imagingSettingsXml(const SensorCatalogue& p_stCatalogue);
// The content of tt:ImagingOptions20.
std::string imagingOptionsXml(const SensorCatalogue& p_stCatalogue);
// Turns a request's ImagingSettings into key values, in table order. False
// with the reason when a field is unknown, not offered, malformed or outside
// its options; nothing is checked against the ISP here.
bool readImagingSettings(const XmlElement& p_stSettings, const SensorCatalogue& p_stCatalogue, KeyValues& p_vecValues,
                         std::string& p_strWhy);

// The control of a key in the catalogue, or null.
const SensorControl* findControl(const SensorCatalogue& p_stCatalogue, u32 p_nKey);

}  // namespace sensoronvif

#endif
