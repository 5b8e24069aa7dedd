// Stub of the camera's platform, ISP control and video stream libraries: the
// operations of platform-operations.txt and nothing else, with trivial bodies.
// The device configuration of the library links against it with
// --no-undefined, so a call of any other platform operation fails the link.
// Never run: it only has to link.
#include "GThread.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "StringHandler.h"
#include "VideoStreamModule.h"
#include "ZTDeviceTime.h"
#include "ZTFile.h"
#include "ZTLogger.h"
#include "ZTMutex.h"
#include "ZarnetTime.h"
#include "ia_ioctrl.h"
#include "sy_system.h"

ZTFile::ZTFile() {}
ZTFile::~ZTFile() {}
int ZTFile::open(const char*, unsigned char) { return 0; }
int ZTFile::read(char*, uint32_t) { return -1; }
int ZTFile::write(char*, uint32_t) { return -1; }
int64_t ZTFile::getLength() { return 0; }
void ZTFile::close() {}
FILE* ZTFile::getFileHandle() { return nullptr; }
std::string ZTFile::ReadOneLine(FILE*) { return std::string(); }

ZTLogger::ZTLogger() {}
ZTLogger::~ZTLogger() {}
bool ZTLogger::init(const char*, int, int) { return false; }
bool ZTLogger::writeLog(const char*, const char*) { return false; }

ZTMutex::ZTMutex() {}
ZTMutex::~ZTMutex() {}
void ZTMutex::Lock(const char*, int) {}
void ZTMutex::Unlock(const char*, int) {}

GThread::GThread(const function<int>&, const char*, const function<int>&, const function<int>&) {}
GThread::~GThread() {}
bool GThread::start() { return false; }
bool GThread::stop() { return false; }
int GThread::emptyFun() { return 0; }

void ZarnetTime::wait(const ZarnetTime&) {}

ZTTime ZTDeviceTime::getCurrentTime() { return ZTTime{}; }

bool SystemInfoParser::parseMachineInfo(const std::string&, MachineInfo&) { return false; }

bool ModuleConfigureParser::parse(const std::string&, const std::string&, const std::string&,
                                  std::list<ModuleConfigure>&) {
    return false;
}

void StringHandler::split(const std::string&, std::vector<std::string>&, const std::string&) {}

int VideoStreamModule::notifySensorParam(int, int, int) const { return -1; }
int VideoStreamModule::getStreamParams(std::vector<AVStreamParam>&) const { return -1; }

int sy_system(const char*, int) { return -1; }

int ia_ioctrl_v2(int, ia_cmd_e, int, void*) { return -1; }
