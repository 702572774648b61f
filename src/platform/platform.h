// The thin layer through which the tool reaches the operating system. One backend per
// platform (posix.cpp with linux_loader.cpp, windows*.cpp) is chosen by the build; the clock lives
// in a file of its own so that tests can link a virtual one (tests/unit/fake_clock.cpp) instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Called once, first thing: a closed standard output (a reader that went away) must not end
// the process before it has saved its files and stopped the camera.
void platformPrepareProcess();

// Library loading. Error codes follow Windows on every platform: 126 when no file of that name
// is found (or a library it needs is missing), 193 when a file is found but cannot be loaded.
void platformSetLibraryDirectory(const char* directory);
void* platformLoadLibrary(const char* file_name, uint32_t* error_code);
void* platformFindSymbol(void* library, const char* name);

// The platform's own form of a library's Windows file name, written into `out`.
// Returns false when it does not fit.
bool platformLibraryFileName(const char* windows_name, char* out, size_t out_size);

// A 32-bit millisecond tick counter that wraps, and a sleep.
uint32_t platformTickMs();
void platformSleepMs(uint32_t milliseconds);

// Writes all of `text` to standard output (or error) at once, unbuffered.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);

// The frame store's lock, held only for one copy into or out of the store. Statically
// initialised by the platform and never destroyed: a library that goes on delivering frames
// while the process exits still finds it valid.
void platformLockFrameStore();
void platformUnlockFrameStore();

// Moves `from` over `to`, replacing a file of that name. On failure writes the system's reason
// into `reason` and returns false.
bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size);
