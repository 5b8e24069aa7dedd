// Tests of the host platform: device root, files, logger, thread, time, parsers, ISP and video simulators, shell.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <list>
#include <thread>

#include "DeviceRoot.h"
#include "GThread.h"
#include "HostControls.h"
#include "HostFileOps.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "StringHandler.h"
#include "VideoStreamModule.h"
#include "ZTDeviceTime.h"
#include "ZTFile.h"
#include "ZTLogger.h"
#include "ZarnetTime.h"
#include "ia_ioctrl.h"
#include "sy_system.h"

namespace fs = std::filesystem;
using testsupport::deviceFileExists;
using testsupport::DeviceRootTest;
using testsupport::readDeviceFile;
using testsupport::writeDeviceFile;

namespace {

class HostPlatformTest : public DeviceRootTest {};

// Shortens the calls by casting the plain command number. The type behind data depends on command
// and option: an int32_t for simple values, but a dn_thr_st for 145 or a 50-byte text buffer for
// the camera version. Nothing checks it, so the caller must pass the matching one.
int isp(int channel, uint32_t cmd, int option, void* data) {
    return ia_ioctrl_v2(channel, static_cast<ia_cmd_e>(cmd), option, data);
}

// ---- Device root ----

TEST_F(HostPlatformTest, HostPathPlacesDevicePathsUnderTheRoot) {
    EXPECT_EQ(host::deviceRoot(), m_strRoot);
    EXPECT_EQ(host::hostPath("/mnt/mtd/a"), m_strRoot + "/mnt/mtd/a");
    // Only absolute paths are moved under the root; a relative one comes back as it is.
    EXPECT_EQ(host::hostPath("relative"), "relative");
    host::setDeviceRoot(m_strRoot + "/");
    EXPECT_EQ(host::hostPath("/a"), m_strRoot + "/a");  // no double slash
    // Puts back the root without the slash, as the fixture set it.
    host::setDeviceRoot(m_strRoot);
}

// ---- ZTFile ----

TEST_F(HostPlatformTest, FileWritesAndReadsUnderTheRoot) {
    ZTFile file;
    char data[] = "hello";
    // open answers non-zero on success and 0 on failure, the opposite of the ISP calls in this
    // suite.
    ASSERT_NE(file.open("/tmp/f.bin", ZTFile::modeWrite | ZTFile::modeTruncate), 0);
    EXPECT_EQ(file.write(data, 5), 5);
    EXPECT_EQ(file.getLength(), 5);
    // The file is closed before it is read back by other means, so its content is complete by
    // then.
    file.close();
    EXPECT_EQ(readDeviceFile("/tmp/f.bin"), "hello");
    EXPECT_TRUE(host::fileExists("/tmp/f.bin"));
    // Fails only if the real /tmp holds the file while the root does not. A file of the same name
    // left on the machine by something else is therefore tolerated.
    EXPECT_FALSE(fs::exists("/tmp/f.bin") && !fs::exists(m_strRoot + "/tmp/f.bin"));

    ASSERT_NE(file.open("/tmp/f.bin", ZTFile::modeRead), 0);
    char buf[16] = {};
    EXPECT_EQ(file.read(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(file.write(data, 5), 0);  // read-only stream transfers nothing

    // Mode 66 empties an existing file.
    ASSERT_NE(file.open("/tmp/f.bin", 66), 0);
    file.close();
    EXPECT_EQ(readDeviceFile("/tmp/f.bin"), "");
}

TEST_F(HostPlatformTest, FileNotOpenAndMissing) {
    ZTFile file;
    char buf[4];
    // A file that is not open gives -1, which callers can tell from the 0 that an open stream
    // returns when nothing is transferred. getLength has no such marker and gives 0.
    EXPECT_EQ(file.read(buf, 4), -1);
    EXPECT_EQ(file.write(buf, 4), -1);
    EXPECT_EQ(file.getLength(), 0);
    // Opening for reading must not create the file, which the next line confirms.
    EXPECT_EQ(file.open("/tmp/missing", ZTFile::modeRead), 0);
    EXPECT_FALSE(host::fileExists("/tmp/missing"));
    // Missing directories are never created.
    EXPECT_EQ(file.open("/nodir/x", 66), 0);
    EXPECT_FALSE(fs::exists(m_strRoot + "/nodir"));
}

TEST_F(HostPlatformTest, FileOpenFaultAndWriteLimitAndDiskFull) {
    writeDeviceFile("/tmp/a", "abc");
    ZTFile file;
    host::fileFailOpen("/tmp/a");
    EXPECT_EQ(file.open("/tmp/a", ZTFile::modeRead), 0);
    // The fault is bound to its path: /tmp/b still opens while /tmp/a is refused.
    EXPECT_NE(file.open("/tmp/b", 66), 0);
    host::fileClearFaults();
    host::fileFailOpen("");
    EXPECT_EQ(file.open("/tmp/b", 66), 0);
    host::fileClearFaults();

    char data[] = "0123456789";
    host::fileWriteLimit("/tmp/w", 7);
    ASSERT_NE(file.open("/tmp/w", 66), 0);
    EXPECT_EQ(file.write(data, 4), 4);
    EXPECT_EQ(file.write(data, 4), 3);  // cumulative: stops after 7 bytes in all
    EXPECT_EQ(file.write(data, 4), 0);
    file.close();
    // Each write starts again at the beginning of data, so the file holds the 4 bytes 0123
    // followed by the 3 bytes 012 that still fitted.
    EXPECT_EQ(readDeviceFile("/tmp/w"), "0123012");
    ASSERT_NE(file.open("/tmp/w", 66), 0);  // a new open starts counting again
    EXPECT_EQ(file.write(data, 10), 7);
    file.close();

    host::fileDiskFull(true);
    // A full disk still lets the file be created; the shortage shows only in the write, which
    // transfers 0 bytes and leaves an empty file.
    ASSERT_NE(file.open("/tmp/d", 66), 0);
    EXPECT_EQ(file.write(data, 10), 0);
    file.close();
    EXPECT_EQ(readDeviceFile("/tmp/d"), "");

    host::fileRenameNever("/tmp/x");
    EXPECT_TRUE(host::fileRenameBlocked("/tmp/x"));
    EXPECT_FALSE(host::fileRenameBlocked("/tmp/y"));
}

TEST_F(HostPlatformTest, ReadOneLineStripsLineEnds) {
    // One line ends in CR LF, one in LF and the last in nothing, so each way of ending a line is
    // covered.
    writeDeviceFile("/tmp/lines", "one\r\ntwo\nlast");
    ZTFile file;
    ASSERT_NE(file.open("/tmp/lines", ZTFile::modeRead), 0);
    EXPECT_EQ(file.ReadOneLine(file.getFileHandle()), "one");
    EXPECT_EQ(file.ReadOneLine(file.getFileHandle()), "two");
    EXPECT_EQ(file.ReadOneLine(file.getFileHandle()), "last");
    // At the end of the file the result is an empty string, the same as for an empty line, so a
    // caller cannot tell the two apart from the result.
    EXPECT_EQ(file.ReadOneLine(file.getFileHandle()), "");
    EXPECT_EQ(file.ReadOneLine(nullptr), "");
}

// ---- ZTLogger ----

TEST_F(HostPlatformTest, LoggerAppendsAndRotatesWithinBound) {
    ZTLogger logger;
    // The limits are 100 bytes per file and 3 files in all, counting the current one.
    ASSERT_TRUE(logger.init("/mnt/mtd/log/E.log", 100, 3));
    ASSERT_TRUE(logger.writeLog("[WARN]", "first"));
    EXPECT_EQ(readDeviceFile("/mnt/mtd/log/E.log"), "[WARN] first\n");
    std::string text(30, 'x');
    // The first file takes 13 + 38 + 38 = 89 bytes. The other 48 entries go two to a file, because
    // a third would make 114, so the files are rotated many times and the oldest ones drop out.
    for (int i = 0; i < 50; ++i) logger.writeLog("[WARN]", text.c_str());
    for (const char* name : {"/mnt/mtd/log/E.log", "/mnt/mtd/log/E.log.1", "/mnt/mtd/log/E.log.2"}) {
        ASSERT_TRUE(deviceFileExists(name)) << name;
        EXPECT_LE(fs::file_size(host::hostPath(name)), 100u) << name;
    }
    // The bound of 3 counts E.log itself, which leaves .1 and .2 as the only older files.
    EXPECT_FALSE(deviceFileExists("/mnt/mtd/log/E.log.3"));
    std::string entry = "[WARN] " + text + "\n";  // 38 bytes: two fit in 100
    EXPECT_EQ(readDeviceFile("/mnt/mtd/log/E.log.1"), entry + entry);

    ZTLogger missing;
    // init accepts a path whose directory is missing; the failure comes with the first entry, and
    // the directory is still not created.
    ASSERT_TRUE(missing.init("/nodir/E.log", 100, 3));
    EXPECT_FALSE(missing.writeLog("[WARN]", "x"));
    EXPECT_FALSE(fs::exists(m_strRoot + "/nodir"));
}

// The logger keeps the file it wrote last open: removing, emptying or switching
// the file between entries must still put each entry where its path points.
TEST_F(HostPlatformTest, LoggerWritesWhereThePathPointsBetweenEntries) {
    ZTLogger first;
    ZTLogger second;
    ASSERT_TRUE(first.init("/mnt/mtd/log/A.log", 1000, 3));
    ASSERT_TRUE(second.init("/mnt/mtd/log/B.log", 1000, 3));
    ASSERT_TRUE(first.writeLog("[T]", "one"));
    // Removes the file while the logger may still hold it open. On POSIX systems writing to that
    // old handle would succeed and the entry would vanish with the deleted file, so the logger has
    // to notice and open the path again.
    fs::remove(host::hostPath("/mnt/mtd/log/A.log"));
    ASSERT_TRUE(first.writeLog("[T]", "two"));
    EXPECT_EQ(readDeviceFile("/mnt/mtd/log/A.log"), "[T] two\n");
    // The file is emptied, not removed. The next entry must start at its beginning, with no old
    // text and no gap in front of it.
    writeDeviceFile("/mnt/mtd/log/A.log", "");
    ASSERT_TRUE(first.writeLog("[T]", "three"));
    // An entry through the second logger comes between two of the first, so a handle kept from the
    // previous write would put "four" into B.log.
    ASSERT_TRUE(second.writeLog("[T]", "other"));
    ASSERT_TRUE(first.writeLog("[T]", "four"));
    EXPECT_EQ(readDeviceFile("/mnt/mtd/log/A.log"), "[T] three\n[T] four\n");
    EXPECT_EQ(readDeviceFile("/mnt/mtd/log/B.log"), "[T] other\n");
    // Without its directory nothing is written, and the directory is not made.
    fs::remove_all(host::hostPath("/mnt/mtd/log"));
    EXPECT_FALSE(first.writeLog("[T]", "five"));
    EXPECT_FALSE(fs::exists(host::hostPath("/mnt/mtd/log")));
}

// ---- GThread ----

struct Worker {
    // The callbacks run on the thread under test while the test reads the results from its own, so
    // the shared counters and flags are atomic.
    std::atomic<int> calls{0}, starts{0}, stops{0};
    std::atomic<bool> inBody{false}, finished{false};
    GThread* self = nullptr;
    int body() {
        inBody = true;
        // The pause keeps inBody true for most of the time, so a stop() that returned without
        // waiting would very likely be caught with the flag still set.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++calls;
        inBody = false;
        return 0;
    }
    // Calls stop() on the very thread that is to be stopped. A stop() that waited for that thread
    // to end would wait for itself.
    int selfStop() {
        ++calls;
        EXPECT_TRUE(self->stop());
        return 0;
    }
    // The returned count is 1 on the first start and 2 on the second, and the thread runs either
    // way, so a non-zero result does not prevent a start.
    int onStart() { return ++starts; }
    int onStop() { return ++stops; }
};

TEST_F(HostPlatformTest, GThreadCallsBodyRepeatedlyUntilStop) {
    Worker w;
    GThread t(function<int>(&w, &Worker::body), "T", function<int>(&w, &Worker::onStart),
              function<int>(&w, &Worker::onStop));
    EXPECT_EQ(t.getName(), "T");
    // Stopping a thread that was never started is answered with false and, as the later counts
    // show, does not call onStop.
    EXPECT_FALSE(t.stop());
    ASSERT_TRUE(t.start());
    // A second start while running is refused; starts is still 1 afterwards.
    EXPECT_FALSE(t.start());
    EXPECT_TRUE(t.isRunning());
    while (w.calls < 3) std::this_thread::yield();
    EXPECT_TRUE(t.stop());
    // stop() may return only after the running call has ended. Without that, the owner could
    // destroy the worker while its body was still using it.
    EXPECT_FALSE(w.inBody);  // the running call has ended
    int calls = w.calls;
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(w.starts, 1);
    EXPECT_EQ(w.stops, 1);
    // Ten milliseconds would be enough for several more calls of the 2 ms body, so an unchanged
    // count means the loop has really ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(w.calls, calls);
    EXPECT_FALSE(t.stop());
    ASSERT_TRUE(t.start());  // restartable
    EXPECT_TRUE(t.stop());
    EXPECT_EQ(w.starts, 2);
}

TEST_F(HostPlatformTest, GThreadStopFromInsideDoesNotDeadlock) {
    Worker w;
    GThread t(function<int>(&w, &Worker::selfStop), "S", function<int>(GThread::emptyFun),
              function<int>(GThread::emptyFun));
    // Must be set before start(), because the body uses self on its first call.
    w.self = &t;
    ASSERT_TRUE(t.start());
    while (t.isRunning()) std::this_thread::yield();
    // The stop takes effect once the current call returns: the body is not called a second time.
    EXPECT_EQ(w.calls, 1);
    // The thread has already ended by itself, so there is nothing left to stop.
    EXPECT_FALSE(t.stop());
}

// ---- Time ----

TEST_F(HostPlatformTest, WaitIsRecordedAndScaleZeroOnlyYields) {
    EXPECT_EQ(host::waitScale(), 0.0);
    auto begin = std::chrono::steady_clock::now();
    ZarnetTime::wait(ZarnetTime(5, 250));
    // With the scale at 0 the 5 second wait must not really pass. The limit of 4 seconds leaves
    // room for a slow machine and still catches a true wait.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
    auto waits = host::waits();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].seconds, 5);
    EXPECT_EQ(waits[0].microseconds, 250);
    // The recorded event keeps the requested time, 5 s and 250 us, and not the time that really
    // passed.
    EXPECT_EQ(host::formatEvent(waits[0]), "wait s=5 us=250");
}

TEST_F(HostPlatformTest, ClockOverride) {
    host::clockSet(23, 59, 7);
    ZTTime t = ZTDeviceTime::getCurrentTime();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 7);
    // Only the time of day is replaced; the date still comes from the real clock.
    EXPECT_GE(t.year, 2020);
    host::clockClear();
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(ZTDeviceTime::getCurrentTime().hour, local.tm_hour);
}

// ---- Parsers ----

TEST_F(HostPlatformTest, MachineInfoIni) {
    // The first deviceType has spaces around the equals sign and a carriage return at its end, and
    // both must be stripped to read 13. The second stands in another section and must not replace
    // it with 4.
    writeDeviceFile("/mnt/mtd/machine.ini",
                    "# comment\n[machine]\ndeviceType = 13\r\nhardwareModel=Hi3516AV200\nhardwareCode=IPC-XYZ\n"
                    "[other]\ndeviceType=4\n");
    MachineInfo info;
    ASSERT_TRUE(SystemInfoParser::parseMachineInfo("/mnt/mtd/machine.ini", info));
    EXPECT_EQ(info.getDeviceType(), 13);
    EXPECT_EQ(info.getHardwareModel(), "Hi3516AV200");
    EXPECT_EQ(info.getHardwareCode(), "IPC-XYZ");
    // A value that is not a number makes the whole parse fail rather than counting as 0.
    writeDeviceFile("/mnt/mtd/bad.ini", "[machine]\ndeviceType=abc\n");
    MachineInfo bad;
    EXPECT_FALSE(SystemInfoParser::parseMachineInfo("/mnt/mtd/bad.ini", bad));
    EXPECT_FALSE(SystemInfoParser::parseMachineInfo("/mnt/mtd/none.ini", bad));
}

TEST_F(HostPlatformTest, ModuleConfigurationMatchesHardware) {
    // An empty or absent attribute matches any hardware. For model Hi3516AV200 and code IPC-ABC,
    // module 3 matches by model, 4 has another model, 5 the right model but another code, and 6
    // asks for nothing. That leaves 3 and 6, in file order.
    writeDeviceFile("/hd1/mc.xml",
                    "<moduleConfig>"
                    "<module id=\"3\" hardwareModel=\"Hi3516AV200\" hardwareCode=\"\" parameters=\"p\" "
                    "detail=\"(max_scheme=4)(isInfrared=1)\"/>"
                    "<module id=\"4\" hardwareModel=\"Other\" parameters=\"q\"/>"
                    "<module id=\"5\" hardwareModel=\"Hi3516AV200\" hardwareCode=\"IPC-XYZ\"/>"
                    "<module id=\"6\"/>"
                    "</moduleConfig>");
    std::list<ModuleConfigure> modules;
    ASSERT_TRUE(ModuleConfigureParser::parse("/hd1/mc.xml", "Hi3516AV200", "IPC-ABC", modules));
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules.front().getModuleId(), 3);
    EXPECT_EQ(modules.front().getParameters(), "p");
    EXPECT_EQ(modules.front().getDetail(), "(max_scheme=4)(isInfrared=1)");
    EXPECT_EQ(modules.back().getModuleId(), 6);
    writeDeviceFile("/hd1/broken.xml", "<moduleConfig><module");
    EXPECT_FALSE(ModuleConfigureParser::parse("/hd1/broken.xml", "", "", modules));
    EXPECT_FALSE(ModuleConfigureParser::parse("/hd1/none.xml", "", "", modules));
    // The two failed parses leave the caller's list as it was, without adding to it or clearing
    // it.
    EXPECT_EQ(modules.size(), 2u);
}

TEST_F(HostPlatformTest, SplitKeepsEmptyPieces) {
    // The piece already present must survive: split appends to the vector, so callers that reuse
    // one have to clear it themselves.
    std::vector<std::string> pieces{"keep"};
    StringHandler::split("1,,2", pieces, ",");
    EXPECT_EQ(pieces, (std::vector<std::string>{"keep", "1", "", "2"}));
    pieces.clear();
    StringHandler::split("", pieces, ",");
    EXPECT_TRUE(pieces.empty());
    StringHandler::split("34", pieces, ",");
    EXPECT_EQ(pieces, (std::vector<std::string>{"34"}));
}

// ---- ISP simulator ----

TEST_F(HostPlatformTest, IspValuesAndRecords) {
    int32_t v = 50;
    EXPECT_EQ(isp(0, 34, IA_CMD_OPT_SET, &v), 0);
    EXPECT_EQ(host::ispValue(0, 34), 50);
    EXPECT_FALSE(host::ispHasValue(1, 34));  // channels are separate
    // Changed to -1 so that the 50 read back must have come from the simulator.
    v = -1;
    EXPECT_EQ(isp(0, 34, IA_CMD_OPT_GET, &v), 0);
    EXPECT_EQ(v, 50);
    // Reading a value that was never set succeeds and gives 0, so the return code does not show
    // whether there was one; ispHasValue does.
    EXPECT_EQ(isp(1, 34, IA_CMD_OPT_GET, &v), 0);
    EXPECT_EQ(v, 0);

    dn_thr_st thr{10, 20, 3};
    // Some commands carry a record instead of one value: 145 takes three words and 150 four. They
    // are kept as plain words, which ispRecord returns in field order.
    EXPECT_EQ(isp(0, 145, IA_CMD_OPT_SET, &thr), 0);
    EXPECT_EQ(host::ispRecord(0, 145), (std::vector<int32_t>{10, 20, 3}));
    dn_time_st tm{18, 30, 6, 15};
    EXPECT_EQ(isp(0, 150, IA_CMD_OPT_SET, &tm), 0);
    EXPECT_EQ(host::ispRecord(0, 150), (std::vector<int32_t>{18, 30, 6, 15}));
    // The filter leaves out the two reads, so the indices below count only the three sets.
    auto calls = host::ispCalls(IA_CMD_OPT_SET);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].words, (std::vector<int32_t>{10, 20, 3}));
    EXPECT_EQ(calls[2].words.size(), 4u);
    EXPECT_EQ(host::formatEvent(calls[0]), "isp ch=0 cmd=34 opt=0 rc=0 words=50");
    EXPECT_EQ(host::ispCalls(IA_CMD_OPT_GET).size(), 2u);

    // The value stored under 1648 is the one that the statistic command below reads back.
    host::ispSetValue(0, 1648, 777);
    uint32_t stat = 0;
    EXPECT_EQ(isp(0, IA_CMD_AF_STATISTIC, IA_CMD_OPT_GET, &stat), 0);
    EXPECT_EQ(stat, 777u);
}

TEST_F(HostPlatformTest, IspCommandListRangeCorrectAndExecStatus) {
    std::vector<uint32_t> cmds;
    for (uint32_t i = 0; i < 20; ++i) cmds.push_back(100 + i);
    host::ispSetCommandList(0, cmds);
    dnaCmdList list;
    // Filled with 0xff so that a field the simulator leaves untouched stands out instead of
    // looking like a valid zero.
    memset(&list, 0xff, sizeof list);
    EXPECT_EQ(isp(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &list), 0);
    // Twenty commands were set but the list has room for 16. The rest is cut off, so the last
    // entry is 100 + 15 = 115.
    EXPECT_EQ(list.cmd_cnt, 16);
    EXPECT_EQ(list.cmd_list[15], 115u);
    // One word for the count and 16 for the entries.
    EXPECT_EQ(host::ispCalls().back().words.size(), 17u);

    // The range holds kind 0, default 4 and the four allowed values that attr must return below.
    host::ispSetRange(0, 49, host::IspRange{0, 4, {1, 2, 4, 8}});
    host::ispSetCorrectRule(0, 49, host::CorrectRule::NearestItem);
    ia_dynamic_params_attr_st attr;
    memset(&attr, 0xff, sizeof attr);
    EXPECT_EQ(isp(0, 49, IA_CMD_OPT_GET_PARAM_RNAGE, &attr), 0);
    EXPECT_EQ(attr.kind, 0);
    EXPECT_EQ(attr.default_val, 4);
    EXPECT_EQ(attr.items_cnt, 4);
    EXPECT_EQ(attr.item[3], 8);
    // Entries past the count are cleared: the 0xff fill would otherwise read as -1 here.
    EXPECT_EQ(attr.item[4], 0);
    EXPECT_EQ(host::ispCalls().back().words.size(), 69u);
    EXPECT_NE(isp(0, 50, IA_CMD_OPT_GET_PARAM_RNAGE, &attr), 0);  // no range

    int32_t value = 7;
    EXPECT_EQ(isp(0, 49, IA_CMD_OPT_CORRECT_PARAM, &value), 0);
    // Of 1, 2, 4 and 8 the nearest to 7 is 8, one away against three for 4. The corrected value is
    // written back into the caller's variable.
    EXPECT_EQ(value, 8);
    value = 7;
    EXPECT_EQ(isp(0, 50, IA_CMD_OPT_CORRECT_PARAM, &value), 0);
    EXPECT_EQ(value, 7);  // Keep without a rule

    // Starts at -1 to show that a command without a set status really reports 0.
    int32_t status = -1;
    EXPECT_EQ(isp(0, 49, IA_CMD_OPT_GET_EXEC_STATUS, &status), 0);
    EXPECT_EQ(status, 0);
    host::ispSetExecStatus(0, 49, 2);
    EXPECT_EQ(isp(0, 49, IA_CMD_OPT_GET_EXEC_STATUS, &status), 0);
    EXPECT_EQ(status, 2);
}

TEST_F(HostPlatformTest, IspDayNightCheckAndVersion) {
    host::ispSetDNState(0, 1);
    int32_t state = 0;
    EXPECT_EQ(isp(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, &state), 0);
    EXPECT_EQ(state, 1);

    host::ispSetSensorCheckAnswer(0, 42);
    int32_t check[4] = {1, 2, 3, 0};
    EXPECT_EQ(isp(0, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, check), 0);
    // The first three words are the caller's input and stay as they are; only the fourth is
    // overwritten with the answer.
    EXPECT_EQ(check[3], 42);
    EXPECT_EQ(check[0], 1);
    EXPECT_EQ(host::ispCalls().back().words, (std::vector<int32_t>{1, 2, 3, 42}));

    // The version text fills up to 50 bytes, with a terminating zero only when shorter.
    host::ispSetVersionText(0, std::string(80, 'V'));
    // Larger than the 50 bytes in question and filled with a marker, so a write past the end
    // changes buffer[50] instead of unrelated memory.
    char buffer[64];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(isp(0, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, buffer), 0);
    // The length is given explicitly because a text of 50 or more characters leaves no terminating
    // zero.
    EXPECT_EQ(std::string(buffer, 50), std::string(50, 'V'));
    EXPECT_EQ(buffer[50], 'z');  // never past the 50-byte buffer
    // The trace stores whole 4-byte words, so 50 bytes are rounded up to 13.
    EXPECT_EQ(host::ispCalls().back().words.size(), 13u);

    // The longest text that still gets its zero: 49 characters plus the terminator fill the 50
    // bytes exactly, so the buffer can be read as a C string.
    host::ispSetVersionText(0, std::string(49, 'W'));
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(isp(0, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(49, 'W'));
    EXPECT_EQ(buffer[50], 'z');
}

TEST_F(HostPlatformTest, IspFailureInjection) {
    host::ispInjectFailure(-1, 34, IA_CMD_OPT_SET, -5);
    int32_t v = 9;
    EXPECT_EQ(isp(0, 34, IA_CMD_OPT_SET, &v), -5);
    // A failed set must leave no value behind, just as a refusing device would keep its old state.
    EXPECT_FALSE(host::ispHasValue(0, 34));
    EXPECT_EQ(isp(0, 34, IA_CMD_OPT_GET, &v), 0);  // other options unaffected
    EXPECT_EQ(host::ispCalls().front().rc, -5);
    // Here the channel is fixed and the option is open, the reverse of the first rule: channel 1
    // fails even on a read, while channel 0 is not affected.
    host::ispInjectFailure(1, 35, -1, 3);
    EXPECT_EQ(isp(1, 35, IA_CMD_OPT_GET, &v), 3);
    EXPECT_EQ(isp(0, 35, IA_CMD_OPT_GET, &v), 0);
    // A result of 0 removes the rule for the same channel, command and option.
    host::ispInjectFailure(-1, 34, IA_CMD_OPT_SET, 0);  // removed
    v = 9;
    EXPECT_EQ(isp(0, 34, IA_CMD_OPT_SET, &v), 0);
    EXPECT_EQ(host::ispValue(0, 34), 9);
}

TEST_F(HostPlatformTest, IspHoldAndRelease) {
    host::ispHold(34);
    // Nobody has called command 34 yet, so the wait has to run out and report false.
    EXPECT_FALSE(host::ispWaitUntilHeld(1));
    std::atomic<bool> done{false};
    // The held call blocks its caller, so it needs its own thread; made here it would stop the
    // test itself.
    std::thread caller([&] {
        int32_t v = 5;
        isp(0, 34, IA_CMD_OPT_SET, &v);
        done = true;
    });
    // Waits until the call has really arrived at the hold. Without this, the checks below could
    // pass merely because the thread had not started yet.
    ASSERT_TRUE(host::ispWaitUntilHeld(5000));
    int32_t other = 1;
    EXPECT_EQ(isp(0, 35, IA_CMD_OPT_SET, &other), 0);  // other commands pass
    EXPECT_FALSE(done);
    // The held command has not taken effect either: the value is stored only after the release.
    EXPECT_FALSE(host::ispHasValue(0, 34));
    // Must come before join(), which would otherwise wait forever for a thread that is still held.
    host::ispRelease();
    caller.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(host::ispValue(0, 34), 5);
}

TEST_F(HostPlatformTest, SensorModelFile) {
    // The model covers each kind of setting once, on channel 1 so that a loader that ignored the
    // id would be noticed.
    writeDeviceFile("/hd1/sensor.xml",
                    "<sensor><channel id=\"1\"><value cmd=\"34\" v=\"50\"/>"
                    "<range cmd=\"49\" kind=\"0\" default=\"4\" items=\"1 2 4 8\" correct=\"nearest\"/>"
                    "<dnstate v=\"1\"/><version text=\"V1.0\"/><check answer=\"7\"/>"
                    "<commands list=\"49 50\"/></channel></sensor>");
    ASSERT_TRUE(host::loadSensorModel("/hd1/sensor.xml"));
    EXPECT_EQ(host::ispValue(1, 34), 50);
    int32_t v = 5;
    EXPECT_EQ(isp(1, 49, IA_CMD_OPT_CORRECT_PARAM, &v), 0);
    // 5 is one away from 4 and three away from 8, so the nearest rule loaded from the file gives
    // 4.
    EXPECT_EQ(v, 4);
    EXPECT_EQ(isp(1, IA_CMD_DN_STATE, IA_CMD_OPT_GET, &v), 0);
    EXPECT_EQ(v, 1);
    // 50 bytes is the most that the simulator writes for this command, and the short text leaves
    // room for its terminating zero.
    char version[50];
    EXPECT_EQ(isp(1, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, version), 0);
    EXPECT_STREQ(version, "V1.0");
    int32_t check[4] = {0, 2, 0, 0};
    EXPECT_EQ(isp(1, IA_CMD_SENSOR_CHECK, IA_CMD_OPT_GET, check), 0);
    EXPECT_EQ(check[3], 7);
    dnaCmdList list{};
    EXPECT_EQ(isp(1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &list), 0);
    EXPECT_EQ(list.cmd_cnt, 2);
    EXPECT_EQ(list.cmd_list[1], 50u);
    // Host path works too; a broken model is refused.
    EXPECT_TRUE(host::loadSensorModel(host::hostPath("/hd1/sensor.xml")));
    // The command is not a number, so the whole file is refused.
    writeDeviceFile("/hd1/bad.xml", "<sensor><channel id=\"0\"><value cmd=\"x\"/></channel></sensor>");
    EXPECT_FALSE(host::loadSensorModel("/hd1/bad.xml"));
    EXPECT_FALSE(host::loadSensorModel("/hd1/none.xml"));
}

TEST_F(HostPlatformTest, ResetClearsTheSimulation) {
    host::ispSetValue(0, 34, 1);
    host::ispInjectFailure(-1, 35, -1, 1);
    host::clockSet(1, 2);
    host::fileDiskFull(true);
    ZarnetTime::wait(ZarnetTime(0, 1));
    // Values, failures and recorded waits go, while the device root and the wait scale stay.
    // Fixtures can therefore reset the simulation at any point without losing their directory.
    host::resetSimulation();
    EXPECT_FALSE(host::ispHasValue(0, 34));
    int32_t v = 0;
    EXPECT_EQ(isp(0, 35, IA_CMD_OPT_GET, &v), 0);
    EXPECT_TRUE(host::waits().empty());
    EXPECT_EQ(host::deviceRoot(), m_strRoot);
    EXPECT_EQ(host::waitScale(), 0.0);
}

// ---- Video and trace listener ----

std::atomic<int> g_listened{0};
// A plain function with a global counter, as its address is what gets registered and there is no
// object to carry the count.
void listener(const host::TraceEvent&) { ++g_listened; }

TEST_F(HostPlatformTest, VideoStreamsRefusalAndNotifications) {
    host::videoSetStreams({{25, 1, 1080}, {15, 0, 576}});
    VideoStreamModule video;
    std::vector<AVStreamParam> streams;
    EXPECT_EQ(video.getStreamParams(streams), 0);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].getFrameRate(), 25);
    EXPECT_EQ(streams[1].getVideoHeight(), 576);

    host::setTraceListener(&listener);
    // Set back to 0 because the global keeps its count when the tests are repeated in one process.
    g_listened = 0;
    host::videoRefuseKey(2384, -3);
    EXPECT_EQ(video.notifySensorParam(0, 2384, 1), -3);
    // A second, temporary module is used on purpose: its notification lands in the same record as
    // the others, so that record belongs to the simulator and not to one object.
    EXPECT_EQ(VideoStreamModule().notifySensorParam(1, 144, 2), 0);
    // -1 refuses every key, here also key 1, which has no rule of its own.
    host::videoRefuseKey(-1, 9);
    EXPECT_EQ(video.notifySensorParam(0, 1, 1), 9);
    auto n = host::videoNotifications();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0].rc, -3);
    EXPECT_EQ(n[1].channel, 1);
    EXPECT_EQ(n[1].cmd, 144u);
    EXPECT_EQ(n[1].value, 2);
    EXPECT_EQ(host::formatEvent(n[1]), "video ch=1 key=144 value=2 rc=0");
    // Refused notifications are reported to the listener too, so all three count.
    EXPECT_EQ(g_listened, 3);
    // The listener is global; left registered, it would go on being called during later tests.
    host::setTraceListener(nullptr);
}

// ---- Shell ----

TEST_F(HostPlatformTest, ShellCommandRunsUnderTheRoot) {
    writeDeviceFile("/mnt/mtd/code/config_file/sensor1.bin", "x");
    writeDeviceFile("/mnt/mtd/code/config_file/other.bin", "x");
    // Both wildcards must be expanded below the device root. Only names beginning with sensor are
    // removed, so other.bin in the same directory stays.
    EXPECT_EQ(sy_system("rm -rf /mnt/mtd/code/config*/sensor*", 30), 0);
    EXPECT_FALSE(deviceFileExists("/mnt/mtd/code/config_file/sensor1.bin"));
    EXPECT_TRUE(deviceFileExists("/mnt/mtd/code/config_file/other.bin"));
    EXPECT_EQ(sy_system("touch /tmp/made", 30), 0);
    EXPECT_TRUE(deviceFileExists("/tmp/made"));
    // Commands are recorded as the caller wrote them, with device paths and without the root in
    // front.
    EXPECT_EQ(host::shellCommands(),
              (std::vector<std::string>{"rm -rf /mnt/mtd/code/config*/sensor*", "touch /tmp/made"}));
    // The result is the exit status of the command itself, so callers can compare it directly with
    // 0.
    EXPECT_EQ(sy_system("exit 3", 30), 3);
}

}  // namespace
