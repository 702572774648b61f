// The thin layer through which the tool reaches the operating system. One backend per
// platform (posix.cpp with linux_loader.cpp, windows*.cpp) is chosen by the build; the clock lives
// in a file of its own so that tests can link a virtual one (tests/unit/fake_clock.cpp) instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Called once, first thing: a closed standard output (a reader that went away) must not end
// the process before it has saved its files and stopped the camera; and the folder the run
// started in is remembered for the snapshot files.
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

// Writes all of `text` to standard output (or error) at once, unbuffered. A reader that has
// gone fails the write; it never ends the process, on any thread.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);

// The frame store's lock, held only for one copy into or out of the store. Statically
// initialised by the platform and never destroyed: a library that goes on delivering frames
// while the process exits still finds it valid.
void platformLockFrameStore();
void platformUnlockFrameStore();

// Files of the run, named relative to the folder the process started in (remembered by
// platformPrepareProcess; until then the current one), whatever the current directory is now.
// On failure each writes the system's reason into `reason` and returns false or kNoPlatformFile.
typedef intptr_t PlatformFile;
constexpr PlatformFile kNoPlatformFile = -1;
uint32_t platformProcessId();
// Creates `name` new, for writing: never opens an existing file or follows a link. Sets
// `*name_taken` when the name exists already.
PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size);
// Writes every byte; a file size limit fails the write, it never ends the process.
bool platformWriteFile(PlatformFile file, const uint8_t* bytes, size_t size, char* reason,
                       size_t reason_size);
bool platformCloseFile(PlatformFile file, char* reason, size_t reason_size);
// Moves `from` over `to`, replacing a file of that name.
bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size);
void platformRemoveFile(const char* name);
