// Crashes. The platform's handler (a signal handler, or Windows' unhandled-exception filter)
// gathers what it knows of the fault and hands it to the reporter; once that returns, the
// process ends as it would have without the handler (POSIX: the signal's default action;
// Windows: its exception code as the exit status). The reporter runs inside that handler: it may
// call only the functions below marked safe in a crash, and must not allocate or lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handler_changes.h"

enum class CrashCodeKind { signal, exception };
enum class CrashAccess { unknown, read, write, execute };
// An abort, in the words every backend gives it.
constexpr char kAbortName[] = "SIGABRT";
constexpr char kAbortDescription[] = "the process aborted itself (abort, a failed assertion)";

// What the exception itself carries, beyond its code: read only from memory found readable.
enum class CrashDetail {
    none,
    unreadable,                     // it has details, but a pointer to them leads nowhere
    delay_loaded_dll_missing,       // `dll` could not be found for the call to `function`
    delay_loaded_function_missing,  // `dll` lacks `function`
    cxx_exception,                  // `thrown_type`, and `thrown_message` when it was read
    terminate_without_exception,    // std::terminate, with no exception in flight
};
// The calls that led to the crash: return addresses, innermost first.
constexpr int kMaxCrashFrames = 16;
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
    CrashDetail detail = CrashDetail::none;
    const char* dll = nullptr;
    const char* function = nullptr;  // null: the function is known by `ordinal` alone
    uint32_t ordinal = 0;
    // As the compiler wrote it: ".?AVruntime_error@std@@" (Visual C++), "St13runtime_error".
    const char* thrown_type = nullptr;
    const char* thrown_message = nullptr;
    // Past the system's raise functions and the handler's own frames.
    uintptr_t frames[kMaxCrashFrames] = {};
    int frame_count = 0;
    uint64_t thread_id = 0;  // the crashing thread, as the system numbers it
};

// A place of a crash report as the guardian named it from the module's own symbols, read from
// outside the crashed process: the module's file name and the offset into it, and, where the
// symbols have them, the function and the offset into it, and the source file and line.
struct NamedFrame {
    uintptr_t address;
    char module[96];  // "" when no module holds the address
    uintptr_t module_offset;
    bool module_has_symbols;  // a symbol table beyond its exports, or debug information
    char function[256];       // "" when no symbol holds the address
    uintptr_t function_offset;
    char file[160];  // "" when the symbols have no line for it
    uint32_t line;
};
// The faulting instruction, then the calls that led to it, innermost first.
constexpr int kMaxNamedFrames = kMaxCrashFrames + 1;
struct NamedFrames {
    int32_t count;
    NamedFrame frames[kMaxNamedFrames];
    char why_not[256];  // when there are none: why, in a few words ("" for no guardian)
};
// Why there are none when the guardian never answered the worker's request.
constexpr char kNamesNotTakenUp[] = "the run's guardian did not take the request up";
// The guardian's answer, copied out of memory the library can reach, its count and each text
// bounded: true when it names any frame. Safe in a crash.
bool takeNamedFrames(const NamedFrames& answer, NamedFrames* named);
typedef void (*PlatformCrashReporter)(const PlatformCrash& crash);

// A crash on a second thread while the first is reported waits this long for that report to
// end the process, then ends it by its own default action: a report blocked for good (on a full
// standard-error pipe, say) never hangs the process.
constexpr uint32_t kSecondCrashWaitMs = 3000;

// Called once, on the main thread, before the library is loaded. A signal that already has a
// handler (a sanitizer's, say) is left to it.
void platformHandleCrashes(PlatformCrashReporter reporter);
// While `under_way`, the library's load is reported as any crash when it faults. Windows: a fault
// inside DllMain never reaches the unhandled-exception filter (the loader catches it and the
// load fails, with 998), so a first-chance handler reports it; only a hardware fault, never an
// exception a library raises to catch it itself (C++, a delay-load failure, a breakpoint).
// Linux: the signal reaches its handler, which finds the library's module, not recorded yet,
// by a walk that takes no lock the load holds.
void platformReportFaultsInLoad(bool under_way);
// Called once the library is loaded: remembers the modules loaded now, so that a crash report
// can name the module of an address without asking the loader, and returns the library's own
// address range [start, end).
bool platformRecordLoadedModules(void* library, uintptr_t* start, uintptr_t* end);
// Safe in a crash: the file name (without its folder) of the module holding `address` now, and
// the module's base address; false where no module is loaded now, such as code unloaded since.
bool platformModuleOfAddress(uintptr_t address, const char** name, uintptr_t* base);
// Safe in a crash: writes straight to standard error, nothing buffered or locked.
void platformWriteStderrInCrash(const char* text, size_t length);
enum class CrashDump { not_made_here, written, failed };
// Safe in a crash (Windows: a minidump of the process, `name` in the start folder, from the
// system's own dbghelp.dll; elsewhere none is made). The dump's full path goes into `path`, in
// UTF-8; on failure the reason goes into `reason`.
CrashDump platformWriteCrashDump(const char* name, char* path, size_t path_size, char* reason,
                                 size_t reason_size);
// For a hung run, before it is ended (Windows: a minidump of every thread where it stands,
// written from outside by the guardian, `name` in the start folder; without a guardian, and
// elsewhere, none is made). As platformWriteCrashDump.
CrashDump platformWriteHangDump(const char* name, char* path, size_t path_size, char* reason,
                                size_t reason_size);
// Takes back what a library changed of the crash handling since platformHandleCrashes: the
// handlers it installed, and on the calling thread the crash signals' mask and, on the main
// thread (`on_main_thread`), its alternate signal stack. Each change is put in `taken` (at most
// `max`) the first time it is found; later ones are taken back silently. Any thread.
int platformKeepCrashHandlers(bool on_main_thread, TakenBack* taken, int max);
