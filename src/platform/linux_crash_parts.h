// Linux backend: what its crash handlers share (linux_crash.cpp, the signals';
// linux_crash_terminate.cpp, std::terminate's).
#pragma once

#include <stdint.h>

#include "platform/crash.h"

// True for the one handler that reports; any other, on another thread, waits for the process to
// end, kSecondCrashWaitMs at most, then takes the default action of its signal `number`, so
// that a report blocked for good (on a full pipe) never hangs the process.
bool claimCrashReport();
[[noreturn]] void waitForTheReportingThread(int number);
// The signal's name and words, as every report of it gives them.
void describeCrashSignal(int number, PlatformCrash* crash);
// Notes the thread and hands the crash to the reporter.
void deliverCrashReport(PlatformCrash* crash);
// Whether two addresses lie in one module loaded when the library was.
bool inSameModule(uintptr_t first, uintptr_t second);

// Sets the C++ runtime's terminate handler (linux_crash_terminate.cpp).
void reportUncaughtCxxExceptions();
// The calls that led here, innermost first: the unwinder's walk, which takes the dynamic
// loader's lock. Never from a signal handler.
int walkCallStack(uintptr_t* frames, int max_frames);
