// Stand-in of a camera SDK's shell command header (boundary stage).
#ifndef SDK_STANDIN_SY_SYSTEM_H
#define SDK_STANDIN_SY_SYSTEM_H

int sy_system(const char* command, int timeout);

#endif
