// Platform shell command runner.
#ifndef PLATFORM_SY_SYSTEM_H
#define PLATFORM_SY_SYSTEM_H

// Runs a shell command; the second argument is the platform's timeout setting. Returns the exit status.
int sy_system(const char* command, int timeout);

#endif
