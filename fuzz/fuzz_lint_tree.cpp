// Fuzz target: sensor-lint's reading of a whole device tree, every file fuzzed.
//
// Input: machine information, NUL, module configuration, NUL, Style.xml, NUL,
// StyleDiversity.xml, NUL, sensor model, NUL, scheme file 0 (the rest, NULs
// included). An empty part leaves its file out of the tree; with a scheme file
// the tree also holds the version file the library writes. Properties: the
// check runs to its end, reports every rule once in the table's order, sets
// the device root back, leaves no private root behind, prints one line per
// finding (texts of the tree stay on their line), and its JSON form parses to
// the same totals.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "JsonTotals.h"
#include "Lint.h"
#include "LintReport.h"

namespace fs = std::filesystem;

namespace {

// Where each part goes in the tree, in input order.
const char* const kParts[] = {
    "mnt/mtd/code/factory_setting/machineinfo.ini",
    "hd1/moduleConfig/moduleConfig.xml",
    "hd1/moduleConfig/sensorConfig/style/Style.xml",
    "hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
    "sensor_model.xml",
    "mnt/mtd/code/config_file/sensor0.cfg",
};
const size_t kPartCount = sizeof kParts / sizeof kParts[0];
const char* const kVersionFile = "mnt/mtd/code/config_file/snsversion.cfg";
const char kVersion8[4] = {8, 0, 0, 0};

std::string g_strTree;
std::string g_strRootBase;  // where the checker makes its private roots

// Private roots the checker left behind.
size_t leftRoots() {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(g_strRootBase, ec), end; !ec && it != end; it.increment(ec))
        n += it->path().filename().string().rfind("sensor-lint.", 0) == 0 ? 1 : 0;
    return n;
}

void writeFile(const std::string& path, const std::string& content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    // The tree, written at every execution, and the checker's private roots,
    // made and removed at every execution, live in memory where there is a
    // directory for it (else in the device root); both are removed at exit.
    const std::string base = fuzzsupport::memoryDir().empty() ? host::deviceRoot() : fuzzsupport::memoryDir();
    g_strTree = base + "/lint-tree";
    g_strRootBase = base;
    setenv("TMPDIR", base.c_str(), 1);
    for (const char* part : kParts) fs::create_directories(fs::path(g_strTree + "/" + part).parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzzsupport::splitInput(data, size, kPartCount);
    std::error_code ec;
    for (size_t i = 0; i < kPartCount; ++i) {
        const std::string path = g_strTree + "/" + kParts[i];
        if (parts[i].empty())
            fs::remove(path, ec);
        else
            writeFile(path, parts[i]);
    }
    if (parts[kPartCount - 1].empty())
        fs::remove(g_strTree + "/" + kVersionFile, ec);
    else
        writeFile(g_strTree + "/" + kVersionFile, std::string(kVersion8, sizeof kVersion8));

    const std::string root = host::deviceRoot();
    sensorlint::Report report;
    std::string error;
    FUZZ_REQUIRE(sensorlint::lintTree({g_strTree, {}}, report, error));
    FUZZ_REQUIRE(host::deviceRoot() == root);
    FUZZ_REQUIRE(leftRoots() == 0);

    const std::vector<sensorlint::RuleInfo>& table = sensorlint::ruleTable();
    FUZZ_REQUIRE(report.rules().size() == table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        FUZZ_REQUIRE(report.rules()[i].name == table[i].name);
        for (const sensorlint::Finding& f : report.rules()[i].findings) {
            FUZZ_REQUIRE(!f.file.empty() && f.line >= 0 && f.column >= 0 && !f.reason.empty());
            for (const sensorlint::FindingNote& n : f.notes)
                FUZZ_REQUIRE(!n.rule.empty() && !n.file.empty() && n.line >= 0 && !n.reason.empty());
        }
    }
    FUZZ_REQUIRE(report.failed() == (report.failures() > 0));

    fuzzsupport::JsonTotals totals;
    FUZZ_REQUIRE(fuzzsupport::readJsonTotals(sensorlint::formatJson(report, g_strTree), totals));
    FUZZ_REQUIRE(totals.tests == table.size());
    FUZZ_REQUIRE(totals.failures == static_cast<int64_t>(report.failures()));
    FUZZ_REQUIRE(totals.warnings == static_cast<int64_t>(report.warnings()));
    // One line per rule that passed or could not run, one per finding of the
    // others and per note of those findings, and the totals.
    size_t nLines = 1;
    for (const sensorlint::RuleResult& r : report.rules()) {
        const std::string status = r.status();
        if (status == "OK" || status == "SKIP") {
            ++nLines;
            continue;
        }
        for (const sensorlint::Finding& f : r.findings) nLines += 1 + f.notes.size();
    }
    const std::string text = sensorlint::formatText(report);
    FUZZ_REQUIRE(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == nLines);
    return 0;
}
