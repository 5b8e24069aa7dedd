// With the stub platform: what the application itself takes from the camera's
// video stream module beyond the operations the library calls (constructing and
// destroying its VideoStreamModule). The stub defines only the library's
// operations, so the consumer built against it brings these. Never run.
#include "VideoStreamModule.h"

VideoStreamModule::VideoStreamModule() {}
VideoStreamModule::~VideoStreamModule() {}
