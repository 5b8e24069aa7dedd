// Unconditional console lines (SNS_PRINT): the text is what printf would make of
// the format, whatever its length, on standard output or handed to the sink,
// with or without conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "SensorLog.h"
#include "StdoutCapture.h"
#include "diag/SensorDiag.h"

namespace {

std::vector<std::string> g_vecSunk;

void keepText(int, const char*, const char*, int, const char* p_szText, void*) { g_vecSunk.emplace_back(p_szText); }

// One line per case: the line end alone, a literal percent, no text, and
// arguments that make texts on both sides of every length the line is formatted in.
void printAll(const std::vector<size_t>& p_vecLengths) {
    SNS_PRINT("\n");
    SNS_PRINT("a%%b\n");
    const char* const szEmpty = "";
    SNS_PRINT("%s", szEmpty);
    SNS_PRINT("%s%s", szEmpty, szEmpty);
    for (size_t n : p_vecLengths) SNS_PRINT("<%s|%d>\n", std::string(n, 'x').c_str(), static_cast<int>(n));
}

std::string expected(const std::vector<size_t>& p_vecLengths) {
    std::string text = "\na%b\n";
    for (size_t n : p_vecLengths) text += "<" + std::string(n, 'x') + "|" + std::to_string(n) + ">\n";
    return text;
}

class PrintLineTest : public testsupport::DeviceRootTest {};

TEST_F(PrintLineTest, TextIsTheFormattedFormatOfAnyLength) {
    // "<", the text, "|", three digits, ">\n": 250 to 252 make 256 to 258 bytes.
    const std::vector<size_t> lengths = {0, 247, 248, 249, 250, 251, 252, 300, 5000, 70000};
    testsupport::StdoutCapture capture;
    capture.start();
    printAll(lengths);
    EXPECT_EQ(expected(lengths), capture.stop());

    g_vecSunk.clear();
    ASSERT_TRUE(setSensorLogSink(&keepText, nullptr));
    capture.start();
    printAll(lengths);
    const std::string console = capture.stop();
    ASSERT_TRUE(setSensorLogSink(nullptr, nullptr));
    EXPECT_EQ("", console);
    std::string sunk;
    for (const std::string& text : g_vecSunk) sunk += text;
    EXPECT_EQ(expected(lengths), sunk);
    EXPECT_EQ(4 + lengths.size(), g_vecSunk.size()) << "the sink gets every line, the empty ones too";
}

}  // namespace
