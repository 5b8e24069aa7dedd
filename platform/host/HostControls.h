// Controls of the host platform: the simulated ISP, video stream module, clock,
// waits, files and trace that stand in for the camera's platform on a PC.
//
// Used by the tests, the benchmarks and sensorctl. Every function is safe to
// call from any thread; the simulation state is process-wide and protected by
// one internal mutex. Change the device root only while no controller exists.
#ifndef PLATFORM_HOST_HOSTCONTROLS_H
#define PLATFORM_HOST_HOSTCONTROLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// ---- Device root -------------------------------------------------------
// Device paths ("/mnt/mtd/...", "/hd1/...", "/tmp/...") are placed under the
// device root. Default: $SENSOR_ROOT. Without either the process is stopped
// (status 2, a line on standard error naming SENSOR_ROOT) at the first device
// path it maps: a program run on a PC never writes to the machine's own /mnt
// or /hd1 unless SENSOR_ROOT=/ asks for that. An empty text restores the default.
void setDeviceRoot(const std::string& root);
// The root in force; "" when there is none (nothing set, SENSOR_ROOT unset).
std::string deviceRoot();
// Host path of a device path (absolute device paths only are rewritten).
std::string hostPath(const std::string& devicePath);

// ---- Device trees ------------------------------------------------------
// The camera's directories that the library writes into, relative to a device
// root: "mnt/mtd/code/config_file", "mnt/mtd/code/factory_setting",
// "mnt/mtd/sign", "mnt/mtd/log", "hd1/moduleConfig/sensorConfig/style",
// "hd1/moduleConfig/sensorConfig/styleDiversity", "tmp". The host file object
// never creates a missing directory, so whoever lays out a tree makes these.
const std::vector<std::string>& cameraDirectories();
// Creates the camera's directories below a host directory (those present are
// kept); false, with the directory and the reason in error, when one cannot be made.
bool makeCameraDirectories(const std::string& root, std::string& error);
// A new, empty host directory "<$TMPDIR, else /tmp>/<prefix>.XXXXXX"; "" with
// the reason in error when it cannot be made. Removing it is the caller's business.
std::string makeTempDirectory(const std::string& prefix, std::string& error);
// Reads the whole of the regular file p_strPath (a host path) into p_strBytes
// when it holds at most p_nLimit bytes. A FIFO, a device, a socket or a
// directory is refused without blocking; so is a larger file, without reading
// it. False with the reason in p_strWhy ("not a regular file", "2048 bytes,
// more than the 1024 WHAT may hold" with p_szWhat for WHAT, the system's
// message); p_strBytes is then empty. The one bounded reader of the host
// platform and the tools (tools/common/BoundedFile.h names the file in it).
bool readRegularFile(const std::string& p_strPath, size_t p_nLimit, std::string& p_strBytes, std::string& p_strWhy,
                     const char* p_szWhat = "a file");

// Clears the ISP model, video model, faults, clock override, trace and waits.
// The device root and the wait scale stay as they are.
void resetSimulation();

// ---- ISP simulator -----------------------------------------------------
// A channel (zero-based) keeps a current value per command: set stores the
// first 32-bit word (and the whole record for the records it knows), get
// returns the stored value (0 when never set).
struct IspRange {
    int32_t kind = 0;
    int32_t defaultValue = 0;
    std::vector<int32_t> items;  // at most 64 are reported
};
enum class CorrectRule {
    Keep,         // option 3 leaves the value as it is
    NearestItem,  // option 3 snaps to the nearest listed item of the range
};
void ispSetValue(int channel, uint32_t cmd, int32_t value);
int32_t ispValue(int channel, uint32_t cmd);
bool ispHasValue(int channel, uint32_t cmd);
// The 32-bit words of the record last set for a command (one word for values).
std::vector<int32_t> ispRecord(int channel, uint32_t cmd);
// Dynamic command list (command 4112); at most 16 are reported.
void ispSetCommandList(int channel, const std::vector<uint32_t>& cmds);
void ispSetRange(int channel, uint32_t cmd, const IspRange& range);
void ispSetCorrectRule(int channel, uint32_t cmd, CorrectRule rule);
void ispSetExecStatus(int channel, uint32_t cmd, int32_t status);
void ispSetDNState(int channel, int32_t state);             // command 153
void ispSetSensorCheckAnswer(int channel, int32_t answer);  // command 2816, word 3
// Command 2496: a get writes the first 50 bytes of the text, followed by a zero
// only when the text is shorter (a 50-byte text fills the buffer unterminated).
void ispSetVersionText(int channel, const std::string& text);
// Failure injection: calls matching channel, command and option return rc
// without effect. channel/option -1 match any. rc 0 removes the rule.
void ispInjectFailure(int channel, uint32_t cmd, int option, int rc);
void ispClearFailures();
// Holding: the next calls of cmd block inside ia_ioctrl_v2 until released.
void ispHold(uint32_t cmd);
// Waits until a call is held (true) or the timeout passes (false).
bool ispWaitUntilHeld(int timeoutMs);
void ispRelease();  // also clears the held commands
// Loads an XML sensor model (host path or device path); true when parsed.
// <sensor><channel id="0"><value cmd="34" v="50"/><range cmd="49" kind="0"
//   default="4" items="1 2 4 8" correct="nearest"/><dnstate v="0"/>
//   <version text="V1.0"/><check answer="1"/><commands list="49 50"/></channel></sensor>
// Also <exec cmd="49" status="2"/> (option 4 answer). correct is "nearest" or
// "keep". Lists are blank-separated. Any unknown element or bad number refuses
// the whole file (nothing applied). Full format: docs/device-tree.md.
// Only a regular file of at most 1 MiB is read (a FIFO or a device is refused
// without waiting on it).
bool loadSensorModel(const std::string& path);
// The same, with "PATH: reason" in p_strError when the model is not loaded.
bool loadSensorModel(const std::string& path, std::string& p_strError);

// ---- Video stream module -------------------------------------------------
struct StreamInfo {
    int frameRate;
    int encoderType;
    int height;
};
void videoSetStreams(const std::vector<StreamInfo>& streams);
// Notifications of the key return rc (0 removes the rule; key -1 matches any).
void videoRefuseKey(int key, int rc);

// ---- Trace ---------------------------------------------------------------
struct TraceEvent {
    enum Kind { Isp, Video, Wait } kind;
    int channel = 0;             // Isp: ISP channel; Video: channel passed
    uint32_t cmd = 0;            // Isp: command; Video: key
    int option = 0;              // Isp only
    int rc = 0;                  // result returned
    std::vector<int32_t> words;  // Isp: 32-bit words at the data pointer after the call
    int32_t value = 0;           // Video: value; Isp: first word
    long seconds = 0;            // Wait
    long microseconds = 0;       // Wait
};
// Words recorded per call: 1 for values; 3 (145, 146, 154) or 4 (149..152, 2816)
// for records; 17 for 4112; 69 for option 2; 13 for 2496 (the 50-byte text,
// zero-padded to 52 bytes). None when the data pointer is null (rc -1).
// The trace keeps the latest 262144 events (older ones are dropped).
std::vector<TraceEvent> trace();
void clearTrace();
// ISP calls only, optionally filtered to one option (-1 all).
std::vector<TraceEvent> ispCalls(int option = -1);
std::vector<TraceEvent> videoNotifications();
std::vector<TraceEvent> waits();
// Called for every event as it is recorded (sensorctl --trace); null to stop.
void setTraceListener(void (*listener)(const TraceEvent&));
// "isp ch=0 cmd=34 opt=0 rc=0 words=50" (words comma-separated),
// "video ch=0 key=34 value=50 rc=0", "wait s=1 us=0".
std::string formatEvent(const TraceEvent& event);
// Recording on (default) or off; off is for benchmarks, which measure the
// library rather than the trace. resetSimulation does not change it.
void setTraceEnabled(bool enabled);
bool traceEnabled();

// ---- Clock and waits -----------------------------------------------------
// clockSet freezes the clock at the time; clockStart sets it and lets it run on
// in real time from there (past midnight to 00:00, the date staying local).
void clockSet(int hour, int minute, int second = 0);
void clockStart(int hour, int minute, int second = 0);
void clockClear();  // back to local time
// A running set clock: each read of it moves it on by this many seconds after
// the read, so that two reads of it differ (0, the default: it stands still).
// resetSimulation sets it back to 0.
void clockTick(int seconds);
// Real sleep = requested span x scale (default from SENSOR_SIM_TIME_SCALE, else 1).
// With 0 the wait only yields.
void setWaitScale(double scale);
double waitScale();

// ---- Files -----------------------------------------------------------------
// Faults take device paths; "" matches every path.
void fileFailOpen(const std::string& devicePath);
void fileWriteLimit(const std::string& devicePath, uint32_t bytes);  // a write stops after N bytes
void fileDiskFull(bool full);                                        // every write transfers 0 bytes
void fileRenameNever(const std::string& devicePath);                 // rename onto this path fails
// Flushing written data to storage fails (for every file): the data reaches the
// file only as far as the stream had passed it on. Cleared by fileClearFaults.
void fileFlushFails(bool fail);
// Syncing this directory's entries ("" every directory) fails; a rename done in
// it has still happened.
void fileDirSyncFails(const std::string& deviceDir);
// True when a rename onto the device path must fail (a fileRenameNever rule
// for it or for ""). host::fileRename (HostFileOps.h) applies it.
bool fileRenameBlocked(const std::string& devicePath);
void fileClearFaults();
// Holding writes: writes to the device path ("" every path) transfer at most
// afterBytes bytes in all, flushed to the file, then the write blocks inside
// ZTFile::write until fileReleaseWrites, and completes normally afterwards.
// onHeld, when given, runs on the writing thread as the write blocks (a forked
// child can tell its parent through it). Holds are separate from the faults:
// fileClearFaults and resetSimulation leave them; fileReleaseWrites ends them.
void fileHoldWrites(const std::string& devicePath, uint32_t afterBytes, void (*onHeld)() = nullptr);
// Waits until a write is held (true) or the timeout passes (false).
bool fileWaitUntilWriteHeld(int timeoutMs);
void fileReleaseWrites();  // lets held writes go on and removes the hold

// ---- Picture ---------------------------------------------------------------
// The simulated sensor's picture of a fixed, generated test scene: 75 % colour
// bars on top, a grey ramp below them, fine line patterns (1-pixel vertical,
// horizontal and diagonal lines, a frequency sweep) at the bottom left and a
// few shapes (red disc, green triangle, blue square, yellow bar) at the bottom
// right. It is rendered from the channel's current ISP values, each command
// that was never set taking its neutral value (given in brackets):
//   sharpness 2321 (50)      0 shows the scene blurred (3x3), 50 as it is, 100
//                            with twice its detail;
//   2D noise reduction       2304 on (off), strength 2306, or 2307 when the mode
//                            2305 is 1 (manual): lowers the noise and softens detail;
//   3D noise reduction       2308 on (off), strength 2312, or 2313 when the mode
//                            2309 is 1: lowers the noise;
//   defog 2400 (off)         clears the scene's light haze by the strength 2401 (50);
//   day/night state 153 (0)  non-zero: night, a dark scene in black and white
//                            with more noise; the infrared lamp 160 (off) lights
//                            the middle, with a softer hot spot in SmartIR mode
//                            (161 = 2); the white light, command 168 (key 170,
//                            off), lights wider and warm with the strength 170
//                            (key 172, 50), and gives the colour back;
//   saturation 2337 (50)     0 grey, 100 twice the colour;
//   contrast 2353 (50)       0.25 to 1.75 times about mid grey;
//   brightness 34 (50)       -80 to +80 levels;
//   gamma 2528 (3)           menu index of 1.6, 1.8, 2.0, 2.2 (the scene as it
//                            is) and 2.4: lower darkens the mid tones;
//   mirror 2384 (0)          1 mirrored left to right, 2 flipped upside down,
//                            3 rotated by 180 degrees.
// Values are clamped to their ranges (0..100, menu indices). The picture
// reads the ISP's state without calling ia_ioctrl_v2, so it leaves no trace.
const int kPictureWidth = 640;
const int kPictureHeight = 360;
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes (R, G, B) a pixel
};
Picture renderPicture(int channel);
// 8-bit RGB PNG of a picture (libpng, tuned for speed); false when it fails.
bool encodePng(const Picture& picture, std::vector<uint8_t>& png);
// A PNG back to RGB (any PNG); false when it is not one.
bool decodePng(const std::vector<uint8_t>& png, Picture& picture);
// The scene the picture is rendered from: a frame of the caller's (a PNG file,
// host path, e.g. one captured from the camera, at most 8192 pixels a side)
// instead of the generated test scene, scaled to fit the picture with black
// bars where its shape differs; false with the reason in error (the scene is
// then as it was). clearScene goes back to the generated scene.
bool setScenePng(const std::string& path, std::string& error);
void clearScene();
// Renders the channel's picture into a PNG file (host path); false with the
// reason in error.
bool writePicturePng(int channel, const std::string& path, std::string& error);

// ---- Shell -----------------------------------------------------------------
// sy_system runs the command with /bin/sh -c after prefixing every
// whitespace-separated token that starts with "/" by the single-quoted root
// ("rm -rf /a/b*" -> "rm -rf '/ROOT'/a/b*", globs keep working).
// Commands passed to sy_system, as the library wrote them (device paths).
std::vector<std::string> shellCommands();

}  // namespace host

#endif
