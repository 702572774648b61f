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
// is found (or a library it needs is missing), 193 when a file is found but cannot be loaded,
// 127 when a library it needs lacks a function. On failure the loader's own reason, when it
// gives one (Linux: dlerror's text; Windows: none), is written into `reason`.
void platformSetLibraryDirectory(const char* directory);
void* platformLoadLibrary(const char* file_name, uint32_t* error_code, char* reason = nullptr,
                          size_t reason_size = 0);
void* platformFindSymbol(void* library, const char* name);
// The full path of the file a loaded library came from.
bool platformLoadedLibraryPath(void* library, char* path, size_t path_size);

// What a diagnosis of a failed load needs to know of the platform.
// Whether libraries are PE images (Windows): only then is a failed load examined further.
bool platformLibrariesArePeImages();
// The PE machine type of this process (0x8664 on x64 Windows).
uint16_t platformOwnPeMachine();
enum class LibraryFolderKind { program, sdk, system, windows, path };
// The `index`-th folder searched for a library loaded by name, in the platform's order; false
// past the last one. The directory set with platformSetLibraryDirectory comes as kind `sdk` with
// an empty `folder`: the caller, who set it, knows it. Every PATH entry comes, however many and
// however long; one that does not fit `folder` comes empty. Paths are UTF-8 on every platform.
bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind);
// Joins `folder` and `file_name` into `path`; true when a file of that name is there.
bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size);
enum class LibraryLookup { found, not_found, could_not_tell };
// Where the platform's own loader finds the library `name`, without running any of its code or
// loading what it needs: found (its path), not found, or could not tell (`error_code` says why).
LibraryLookup platformLocateLibrary(const char* name, char* path, size_t path_size,
                                    uint32_t* error_code);

// The system's own words for a load error code, in UTF-8 and without a line end; false when it
// has none (on Linux the codes are the harness's own).
bool platformLoadErrorText(uint32_t error_code, char* text, size_t text_size);
// The current folder, in UTF-8. Once a library directory is set, Windows no longer searches it.
bool platformCurrentFolder(char* folder, size_t folder_size);

// A 32-bit millisecond tick counter that wraps, and a sleep.
uint32_t platformTickMs();
void platformSleepMs(uint32_t milliseconds);

// Writes all of `text` to standard output (or error) at once, unbuffered. A reader that has
// gone fails the write; it never ends the process, on any thread.
bool platformWriteStdout(const char* text, size_t length);
bool platformWriteStderr(const char* text, size_t length);

// One process-wide lock, for copies into and out of the frame store. Statically initialised by
// the platform and never destroyed: a library that goes on delivering frames while the process
// exits still finds it valid.
void platformLock();
void platformUnlock();

// Files of the run, named relative to the folder the process started in (remembered by
// platformPrepareProcess; until then the current one), whatever the current directory is now.
// On failure each writes the system's reason into `reason`, unless it is null, and returns false
// or kNoPlatformFile.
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
// A regular file opened for reading at offsets (the PE reader's), by its full path or a name
// relative to the start folder; closed with platformCloseFile.
PlatformFile platformOpenFileForReading(const char* path, uint64_t* size);
bool platformReadFileAt(PlatformFile file, uint64_t offset, void* out, size_t size);
// Moves `from` over `to`, replacing a file of that name.
bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size);
void platformRemoveFile(const char* name);

// Crashes. The platform's handler (a signal handler, or Windows' unhandled-exception filter)
// gathers what it knows of the fault and hands it to the reporter; once that returns, the
// process ends as it would have without the handler (POSIX: the signal's default action;
// Windows: its exception code as the exit status). The reporter runs inside that handler: it may
// call only the functions below marked safe in a crash, and must not allocate or lock.
enum class CrashCodeKind { signal, exception };
enum class CrashAccess { unknown, read, write, execute };
struct PlatformCrash {
    const char* name;         // "SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"
    const char* description;  // what it means, in a few plain words
    CrashCodeKind code_kind;
    uint32_t code;  // the signal's number or the exception's code
    bool has_data_address;
    uintptr_t data_address;
    CrashAccess access;
    uintptr_t instruction_address;  // 0 when unknown
    bool on_main_thread;
};
typedef void (*PlatformCrashReporter)(const PlatformCrash& crash);
// Called once, on the main thread, before the library is loaded. A signal that already has a
// handler (a sanitizer's, say) is left to it.
void platformHandleCrashes(PlatformCrashReporter reporter);
// Called once the library is loaded: remembers the modules loaded now, so that a crash report
// can name the module of an address without asking the loader, and returns the library's own
// address range [start, end).
bool platformRecordLoadedModules(void* library, uintptr_t* start, uintptr_t* end);
// Safe in a crash: the file name (without its folder) of the module holding `address`, and the
// module's base address.
bool platformModuleOfAddress(uintptr_t address, const char** name, uintptr_t* base);
// Safe in a crash: writes straight to standard error, nothing buffered or locked.
void platformWriteStderrInCrash(const char* text, size_t length);
enum class CrashDump { not_made_here, written, failed };
// Safe in a crash (Windows: a minidump of the process, `name` in the start folder, from the
// system's own dbghelp.dll; elsewhere none is made). The dump's full path goes into `path`, in
// UTF-8; on failure the reason goes into `reason`.
CrashDump platformWriteCrashDump(const char* name, char* path, size_t path_size, char* reason,
                                 size_t reason_size);

// Runs `entry` on a detached thread of its own, which ends with the process. False when the
// thread could not be created.
bool platformStartThread(void (*entry)());
// Ends the process at once with `status`: no exit handlers, no static destructors and no
// library's teardown, any of which a library that hangs could hang again.
[[noreturn]] void platformEndProcessNow(int status);
// Calls `handler` when the process ends through the C runtime's exit (the return from main, or
// a library's call of exit), with the exit status when the platform tells it (`status_known`).
void platformOnProcessExit(void (*handler)(int status, bool status_known));
