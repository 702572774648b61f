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

// Resolves the C library's pthread_create, which the program's own calls on (dlsym, which may
// take the loader's lock: before the library is loaded), and notes the calling thread's stack
// (linux_thread_stacks.cpp).
void prepareThreadStacks();
// Safe in a crash: whether a fault at `address` lies just below the faulting thread's stack, on
// its guard pages or a frame's reach past them: the thread used up its stack. False for a thread
// whose stack was not noted (one made before the crash handler's install, or not through
// pthread_create).
bool stackOverflowAt(uintptr_t address);
