// The mark of what libsensordll.so exports. The library is compiled with
// hidden visibility (-fvisibility=hidden -fvisibility-inlines-hidden), so a
// function, member or global is part of the shared library's interface only
// when its declaration in an exported header carries SNS_EXPORT; everything
// else stays inside the library. tests/boundary/library-exports.txt lists
// the result, and the boundary stage compares the built library with it.
//
//   SNS_EXPORT int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum);
//   SNS_EXPORT extern std::atomic<int> g_nDebugLevel;
//   class ISensorController { public: SNS_EXPORT bool init(const ModuleConfigure&); ... };
#ifndef SENSOR_EXPORT_H
#define SENSOR_EXPORT_H

#define SNS_EXPORT __attribute__((visibility("default")))

#endif
