// Scheme file rules: record layout, keys in the factory order, daily windows.
#include "SchemeRules.h"

#include <map>

namespace sensorlint {

namespace {

const size_t kRecordBytes = 8;
const uint32_t kMinutesPerDay = 24 * 60;

// Positions of the schedule in every scheme (start hour, start minute, end hour, end minute).
const size_t kStartHour = 1, kStartMinute = 2, kEndHour = 3, kEndMinute = 4;

uint32_t littleEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// hour * 100 + minute of a minute of the day.
uint32_t hourMinute(uint32_t p_nMinute) { return (p_nMinute / 60) * 100 + p_nMinute % 60; }

std::string minuteText(uint32_t p_nMinute) { return clockText(hourMinute(p_nMinute)); }

// "07:00-08:00 and 12:00-12:30" for the runs of set minutes.
std::string spans(const std::vector<bool>& p_vecMinutes) {
    std::string text;
    for (uint32_t m = 0; m < kMinutesPerDay;) {
        if (!p_vecMinutes[m]) {
            ++m;
            continue;
        }
        uint32_t end = m;
        while (end < kMinutesPerDay && p_vecMinutes[end]) ++end;
        text += (text.empty() ? "" : " and ") + minuteText(m) + "-" +
                (end == kMinutesPerDay ? std::string("24:00") : minuteText(end));
        m = end;
    }
    return text;
}

}  // namespace

std::vector<KeyVal> schemeRecords(const std::vector<uint8_t>& p_vecBytes) {
    std::vector<KeyVal> records;
    for (size_t off = 0; off + kRecordBytes <= p_vecBytes.size(); off += kRecordBytes) {
        KeyVal kv;
        kv.key = littleEndian(&p_vecBytes[off]);
        kv.value = static_cast<int32_t>(littleEndian(&p_vecBytes[off + 4]));
        records.push_back(kv);
    }
    return records;
}

bool schemeValue(const std::vector<KeyVal>& p_vecRecords, uint32_t p_nKey, int32_t& p_nValue) {
    for (const KeyVal& kv : p_vecRecords) {
        if (kv.key != p_nKey) continue;
        p_nValue = kv.value;
        return true;
    }
    return false;
}

void checkSchemeFile(const std::vector<uint8_t>& p_vecBytes, const std::vector<KeyVal>& p_vecFactory,
                     const KeyNames& p_objKeys, Faults& p_vecFaults) {
    Fault f;
    f.rule = kRuleSchemeFiles;
    if (p_vecBytes.size() % kRecordBytes != 0) {
        f.reason = std::to_string(p_vecBytes.size()) + " bytes: not a whole number of 8-byte records (the last is cut)";
        p_vecFaults.push_back(f);
    }
    std::vector<KeyVal> records = schemeRecords(p_vecBytes);
    if (records.size() != p_vecFactory.size()) {
        f.reason = std::to_string(records.size()) + " records where the factory list has " +
                   std::to_string(p_vecFactory.size()) + " (" + std::to_string(p_vecFactory.size() * kRecordBytes) +
                   " bytes)";
        p_vecFaults.push_back(f);
    }
    for (size_t i = 0; i < records.size() && i < p_vecFactory.size(); ++i) {
        if (records[i].key == p_vecFactory[i].key) continue;
        f.reason = "record " + std::to_string(i) + " (byte " + std::to_string(i * kRecordBytes) + ") holds key " +
                   p_objKeys.describe(records[i].key) + " where the factory list has " +
                   p_objKeys.describe(p_vecFactory[i].key) + ": the file was written for another factory list";
        p_vecFaults.push_back(f);
        break;
    }
}

std::vector<WindowWarning> judgeWindows(const std::vector<SchemeWindowSource>& p_vecSchemes) {
    std::vector<WindowWarning> warnings;
    // The minutes each scheme's window covers, as the sensor thread compares
    // hour * 100 + minute with start <= t < end.
    std::vector<std::vector<bool>> covers(p_vecSchemes.size(), std::vector<bool>(kMinutesPerDay, false));
    for (size_t s = 0; s < p_vecSchemes.size(); ++s) {
        const std::vector<KeyVal>& r = p_vecSchemes[s].records;
        if (r.size() <= kEndMinute) continue;  // too short to hold a window (a scheme-files fault)
        uint32_t start =
            static_cast<uint32_t>(r[kStartHour].value) * 100 + static_cast<uint32_t>(r[kStartMinute].value);
        uint32_t end = static_cast<uint32_t>(r[kEndHour].value) * 100 + static_cast<uint32_t>(r[kEndMinute].value);
        bool bAny = false;
        for (uint32_t m = 0; m < kMinutesPerDay; ++m) {
            uint32_t t = hourMinute(m);
            covers[s][m] = start <= t && t < end;
            bAny = bAny || covers[s][m];
        }
        std::string scheme =
            "scheme " + std::to_string(s) + (p_vecSchemes[s].fromFile ? "" : " (made from the factory list)");
        std::string text = scheme + ": window " + clockText(start) + "-" + clockText(end);
        if (start >= end) {
            text +=
                " never applies: its start is not before its end, and a window does not run past midnight; split it (";
            text += clockText(start) + "-24:00 and 00:00-" + clockText(end) + " in two schemes)";
            warnings.push_back({p_vecSchemes[s].file, text});
        } else if (!bAny) {
            text += " covers no time of day";
            warnings.push_back({p_vecSchemes[s].file, text});
        }
    }
    for (size_t s = 1; s < p_vecSchemes.size(); ++s) {
        // Minutes of this window that an earlier scheme takes, by the first such scheme.
        std::map<size_t, std::vector<bool>> lost;
        for (uint32_t m = 0; m < kMinutesPerDay; ++m) {
            if (!covers[s][m]) continue;
            for (size_t e = 0; e < s; ++e) {
                if (!covers[e][m]) continue;
                auto it = lost.emplace(e, std::vector<bool>(kMinutesPerDay, false)).first;
                it->second[m] = true;
                break;
            }
        }
        for (const auto& l : lost) {
            warnings.push_back({p_vecSchemes[s].file, "scheme " + std::to_string(s) + " loses " + spans(l.second) +
                                                          " to scheme " + std::to_string(l.first) +
                                                          ", whose window overlaps it (the earlier scheme wins)"});
        }
    }
    return warnings;
}

}  // namespace sensorlint
