// The comparison driver for inputs outside the test programs
// (scripts/compare-outputs.sh): runs the library on every file of the fuzz
// corpora of the style, merge and codec targets and on the sample device tree,
// and writes one record per input under OUTDIR: the results, what the library
// printed on standard output, the host trace and the files it wrote. Each input
// runs with the debug switch file absent (level 1) and at level 9, where every
// log point prints its line.
//
// Usage: compare_inputs OUTDIR CORPUS_DIR
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "SensorLog.h"
#include "StdoutCapture.h"
#include "SysConfig.h"

namespace fs = std::filesystem;

namespace testsupport {
std::string defaultCaptureFile() { return host::hostPath("/tmp/compare-captured-stdout.txt"); }
}  // namespace testsupport

namespace {

std::string readFile(const std::string& p_strPath) {
    std::ifstream in(p_strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitInput(const std::string& p_strData, size_t p_nParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < p_nParts) {
        size_t end = p_strData.find('\0', start);
        if (end == std::string::npos) break;
        parts.push_back(p_strData.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(start < p_strData.size() ? p_strData.substr(start) : std::string());
    while (parts.size() < p_nParts) parts.emplace_back();
    return parts;
}

// The files under the device root, but for the capture file, with their contents.
std::string deviceFiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    const std::string root = host::deviceRoot();
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() != "compare-captured-stdout.txt")
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const std::string& path : paths) {
        const std::string content = readFile(path);
        out += path.substr(root.size()) + " " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    return out;
}

std::string traced() {
    std::string out;
    // The sensor thread's waits are left out: how many there are is a matter of time.
    for (const host::TraceEvent& e : host::trace()) {
        if (e.kind != host::TraceEvent::Wait) out += host::formatEvent(e) + "\n";
    }
    return out;
}

// Runs p_fnRun at debug level 1 and 9; the record holds its results, the
// console, the trace and the device files of each.
void record(const std::string& p_strOut, const std::function<std::string()>& p_fnRun, bool p_bFiles) {
    std::string text;
    for (const char* level : {"", "9\n0\n"}) {
        const std::string sign = host::hostPath("/mnt/mtd/sign/Debug.sign");
        if (*level != '\0') {
            fs::create_directories(fs::path(sign).parent_path());
            std::ofstream(sign) << level;
        } else {
            fs::remove(sign);
        }
        host::setTraceEnabled(true);
        host::clearTrace();
        testsupport::StdoutCapture capture;
        capture.start();
        const std::string results = p_fnRun();
        const std::string console = capture.stop();
        text += std::string("== level ") + (*level != '\0' ? "9" : "1") + "\n== results\n" + results +
                "\n== console\n" + console + "\n== trace\n" + traced() + "== files\n" +
                (p_bFiles ? deviceFiles() : std::string());
    }
    fs::create_directories(fs::path(p_strOut).parent_path());
    std::ofstream(p_strOut, std::ios::binary | std::ios::trunc) << text;
}

std::vector<uint32_t> styleIds(const std::string& p_strStyle) {
    std::vector<uint32_t> ids;
    const std::string marker = "id=\"";
    for (size_t pos = p_strStyle.find(marker); pos != std::string::npos && ids.size() < 16;
         pos = p_strStyle.find(marker, pos + 1))
        ids.push_back(static_cast<uint32_t>(strtoul(p_strStyle.c_str() + pos + marker.size(), nullptr, 10)));
    return ids;
}

// The style trimmed and its factory list under three ISPs: ranges made from
// each listed id, the same ids in reverse with empty ranges, and no list.
std::string runStyle(const std::string& p_strInput) {
    const std::string style = splitInput(p_strInput, 2)[0];
    std::vector<uint32_t> ids = styleIds(style);
    for (uint32_t special : {49u, 50u, 1537u, 10u, 11u}) {
        if (ids.size() < 16) ids.push_back(special);
    }
    std::string out;
    for (int isp = 0; isp < 3; ++isp) {
        host::resetSimulation();
        std::vector<uint32_t> list = ids;
        if (isp == 1) std::reverse(list.begin(), list.end());
        if (isp < 2) host::ispSetCommandList(0, list);
        for (uint32_t id : list) {
            host::IspRange range;
            range.defaultValue = isp == 0 ? static_cast<int32_t>(id % 5) : 100;
            if (isp == 0) range.items = {0, 1, 3, static_cast<int32_t>(id % 7)};
            host::ispSetRange(0, id, range);
        }
        for (bool wdr : {false, true}) {
            for (bool beaway : {false, true}) {
                setshowBeawayFalg(beaway);
                std::string trimmed;
                int ret = getDnaStyle(1, style.c_str(), trimmed, wdr);
                out += "getDnaStyle " + std::to_string(ret) + "\n" + trimmed + "\n";
                std::vector<KeyVal> factory(ISensorController::kFactoryCapacity);
                u32 count = 0;
                std::vector<char> text(style.begin(), style.end());
                text.push_back('\0');
                ret = getFctData(1, text.data(), factory.data(), &count, wdr);
                out += "getFctData " + std::to_string(ret) + " " + std::to_string(count) + "\n";
                for (u32 i = 0; i < count && i < factory.size(); ++i)
                    out += "(" + std::to_string(factory[i].key) + "," + std::to_string(factory[i].value) + ")";
                out += "\n";
            }
        }
    }
    setshowBeawayFalg(false);
    return out;
}

std::string runMerge(const std::string& p_strInput) {
    std::vector<std::string> parts = splitInput(p_strInput, 3);
    ModuleConfig config = {};
    strncpy(config.szDetail, parts[0].c_str(), sizeof config.szDetail - 1);
    char* style = static_cast<char*>(malloc(parts[1].size() + 1));
    memcpy(style, parts[1].c_str(), parts[1].size() + 1);
    std::vector<char> diversity(parts[2].begin(), parts[2].end());
    diversity.push_back('\0');
    fs::remove(host::hostPath("/tmp/merge_style.xml"));
    int ret = mergeStyle(&config, &style, diversity.data());
    std::string out = "mergeStyle " + std::to_string(ret) + "\n" + (style != nullptr ? style : "(null)") + "\n";
    free(style);
    return out;
}

std::string runCodec(const std::string& p_strInput) {
    std::string out;
    for (u32 capacity : {0u, 1u, 3u, 4096u}) {
        std::vector<KeyVal> list(capacity + 1);
        u32 count = 0;
        keyval_str2st(p_strInput, list.data(), &count, capacity);
        std::string text = "x";
        keyval_st2str(text, list.data(), count < capacity ? count : capacity);
        out += std::to_string(capacity) + " " + std::to_string(count) + " " + text + "\n";
    }
    return out;
}

// The sample device: start, the client's reads, sets, a switch and back, a
// save of another scheme, the save of the current one, stop.
std::string runSampleDevice(const bench::BenchDevice& device) {
    host::setTraceEnabled(true);
    std::string out;
    {
        ISensorController c;
        bench::startController(c, device);
        // The sensor thread then sleeps a minute between passes, as in the benchmarks.
        host::setWaitScale(60);
        out += "style\n" + c.getUIStyleFile() + "\n";
        SensorCatalogue catalogue;
        out += "getControls " + std::to_string(c.getControls(catalogue)) + " " +
               std::to_string(catalogue.vecControls.size()) + "\n";
        std::string all;
        c.getAllParameters(all);
        out += "all " + all + "\n";
        for (int key : {static_cast<int>(KEY_BRIGHTNESS), static_cast<int>(KEY_CONTRAST),
                        static_cast<int>(KEY_MAX_SHUTTER), static_cast<int>(KEY_DN_MODE), 9999}) {
            int value = 0;
            out += "get " + std::to_string(c.getParameter(key, value)) + " " + std::to_string(value) + "\n";
            out += "set " + std::to_string(c.setParameter(key, value + 1, true)) + "\n";
        }
        out += "switch " + std::to_string(c.switch_to(1, false)) + " " + std::to_string(c.switch_to(0, false)) + "\n";
        out += "scheme " + std::to_string(c.setSchemeParameters(1, "(34,70)(35,20)")) + "\n";
        out += "flush " + std::to_string(c.flush()) + "\n";
        all.clear();
        c.getAllParameters(all);
        out += "all " + all + "\n";
        c.uinit();
        host::setWaitScale(0);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: compare_inputs OUTDIR CORPUS_DIR\n");
        return 2;
    }
    const std::string outDir = argv[1];
    const std::string corpus = argv[2];
    // The sample device tree is the device root of every input.
    bench::BenchDevice device;
    host::setWaitScale(0);
    int inputs = 0;
    record(
        outDir + "/sample-device/session", [&] { return runSampleDevice(device); }, true);
    ++inputs;
    const std::pair<const char*, std::string (*)(const std::string&)> targets[] = {
        {"fuzz_dna_style", runStyle}, {"fuzz_merge_style", runMerge}, {"fuzz_keyval_codec", runCodec}};
    for (const auto& target : targets) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(corpus + "/" + target.first)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string input = readFile(file.string());
            record(
                outDir + "/" + target.first + "/" + file.filename().string(), [&] { return target.second(input); },
                target.second == runMerge);
            ++inputs;
        }
    }
    printf("%d inputs recorded\n", inputs);
    return 0;
}
