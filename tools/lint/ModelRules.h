// The sensor model of a tree as the host platform's ISP reads it, and the rules
// on its command list and ranges.
#ifndef TOOLS_LINT_MODELRULES_H
#define TOOLS_LINT_MODELRULES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LintFault.h"

class TiXmlDocument;
class TiXmlElement;

namespace sensorlint {

struct ModelRange {
    int32_t defaultValue = 0;
    std::vector<int32_t> items;  // as listed (the ISP reports the first 64)
    const TiXmlElement* at = nullptr;
};

// One ISP channel of the model (camera channel id + 1).
struct ModelChannel {
    std::vector<uint32_t> commands;  // as listed (the ISP reports the first 16)
    const TiXmlElement* commandsAt = nullptr;
    std::map<uint32_t, ModelRange> ranges;
    // The commands the ISP reports.
    std::vector<uint32_t> reported() const;
};

// Commands of a channel that a model rule found fault with: (ISP channel, command).
using FlaggedCommands = std::set<std::pair<int, uint32_t>>;

class SensorModel {
public:
    // Reads the channels as the host does (later elements override earlier ones).
    explicit SensorModel(const TiXmlDocument& p_objDoc);
    const ModelChannel* channel(int p_nIspChannel) const;
    const std::map<int, ModelChannel>& channels() const { return m_mapChannels; }
    const TiXmlElement* root() const { return m_pRoot; }

private:
    std::map<int, ModelChannel> m_mapChannels;
    const TiXmlElement* m_pRoot;
};

// Checks the model (model-ranges). p_bHostLoaded: whether the host platform
// accepted it. The commands found at fault go into p_setFlagged.
void checkSensorModel(const TiXmlDocument& p_objDoc, const SensorModel& p_objModel, bool p_bHostLoaded,
                      Faults& p_vecFaults, FlaggedCommands& p_setFlagged);

// A menu of a page that lacks items the sensor lists for its command.
struct OfferedGap {
    uint32_t command = 0;
    const TiXmlElement* setting = nullptr;  // the page's element
    std::vector<int32_t> missing;           // items without an option (all of them: an empty menu)
    bool emptyMenu = false;                 // no option is left after the trimming
    const TiXmlElement* range = nullptr;    // the model's range of the command
};

// Checks the items of each command the channel reports against the options a
// page offers for it (model-items-offered); p_strPage starts each reason. Each
// gap found also goes into p_pGaps when given.
void checkItemsOffered(const SensorModel& p_objModel, int p_nIspChannel, const TiXmlDocument& p_objPage,
                       const std::string& p_strPage, Faults& p_vecFaults, FlaggedCommands& p_setFlagged,
                       std::vector<OfferedGap>* p_pGaps = nullptr);

}  // namespace sensorlint

#endif
