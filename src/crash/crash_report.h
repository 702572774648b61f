// What standard error says when the process crashes: one fact a line, written from inside the
// platform's crash handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/crash.h"

// The dump of the process, in the start folder (on Windows).
constexpr char kCrashDumpName[] = "thermal_sdk_harness.dmp";

// An export of the loaded library and the address it was bound to (0 when absent).
struct BoundExport {
    const char* name;
    uintptr_t address;
};
// The loaded library as a crash report names places in it: its address range [start, end)
// (empty until it is loaded) and the exports the harness bound. A crash on a library thread may
// read it while the main thread fills it in: the exports are written first, then `start` and
// last `end`, by release stores; the report loads `end` first, by an acquire load, so a range it
// sees comes with its start and its exports whole.
struct LibraryMap {
    std::atomic<uintptr_t> start;
    std::atomic<uintptr_t> end;
    const BoundExport* exports;
    size_t export_count;
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free, "read inside a signal handler");
// Safe in a crash: the name of the library call the main thread is in, or null when none.
typedef const char* (*CurrentCallName)();

// What the process still owes once a crash is reported (the files of what arrived): called at
// the report's end, inside the crash handler, it hands that work to a healthy thread and waits
// for it, a bounded time.
typedef void (*CrashAftermath)();

// What the report names places and the call by: `library` is read when a crash comes, so
// whoever loads the library fills it in then; `current_call` names the call in progress.
void setCrashContext(const LibraryMap* library, CurrentCallName current_call);
// Sets that context and installs the report as the platform's crash handler; `aftermath` (may
// be null) follows each report.
void reportCrashes(const LibraryMap* library, CurrentCallName current_call,
                   CrashAftermath aftermath);

// The report of one crash, then the dump where the platform makes one. Allocates nothing, locks
// nothing and calls no console function: it runs inside a signal handler.
void reportCrash(const PlatformCrash& crash);
// Whether a crash report has begun: the process is ending by it, and a call it interrupted is
// not overdue, however long the report and the dump take.
bool crashBeingReported();
// Set by the report as it begins; safe in a crash (the tests clear it).
void noteCrashBeingReported(bool reported);
// How long the report under way has not gone on (no line written, its dump not done); 0 while
// it waits for its dump, a wait the platform bounds.
uint32_t crashReportStuckMs();

// Whether `address` lies in the library, and if so the bound export nearest below it (`*name`
// null when there is none) and the distance from it.
bool exportBelow(const LibraryMap& library, uintptr_t address, const char** name,
                 uintptr_t* offset);
