// Each call into the library, made through one wrapper that records which call the main thread
// is in: what a report of a crash, a hang or an early end of the process names. That record is
// safe to read from a signal handler or another thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/clock.h"
#include "vendor/binding.h"
#include "vendor/exports.h"

// LibraryCall::Start, LibraryCall::Stop, ...: one for each export, none, and the load of the
// library, inside which its start-up code runs.
#define THERMAL_LIBRARY_CALL(name, required, without) name,
enum class LibraryCall : int32_t { none, THERMAL_SDK_EXPORTS(THERMAL_LIBRARY_CALL) load };
#undef THERMAL_LIBRARY_CALL

// Around each call into the library: `started_ms` is the tick counter's value at entry. Should
// the run have been taken over from the main thread meanwhile, neither returns: the process is
// being ended, and the main thread must add nothing to its output.
void enterLibraryCall(LibraryCall call, uint32_t started_ms);
void leaveLibraryCall();
// Enters the load of the library file `path` as the call in progress. Its name is made here,
// before the load: while the library's start-up code runs, the loader may be locked.
void enterLibraryLoad(const char* path, uint32_t started_ms);
// The watchdog's claim on `call`, still in progress: true when it now owns the end of the run,
// false when the call has returned meanwhile. Either the call returns or the claim succeeds.
bool takeOverLibraryCall(LibraryCall call);
// Takes the run over from the main thread wherever it is, in a call or between two: from its
// next step on (a call entered or left, parkIfTakenOver) it goes no further.
void takeOverMainThread();
// On the main thread, between its steps: never returns once the run was taken over from it.
void parkIfTakenOver();
// Parks the calling thread for good: the process is being ended by another.
[[noreturn]] void parkForGood();
// Forgets the call in progress and any take-over (tests).
void resetLibraryCall();

LibraryCall currentLibraryCall();
// The call a value of the record's library_call names, the watchdog's mark taken off: none for a
// value no call has (the record is memory the library can write).
LibraryCall libraryCallRecorded(int32_t recorded);
// Whether `value` is one the record of the call in progress holds: a LibraryCall, marked taken
// over or not.
bool isLibraryCallRecordValue(int32_t value);
// The tick at which the current call began.
uint32_t currentLibraryCallStartMs();
// The export's name ("Start"), "none", or for the load "the library's start-up code (its
// constructors) in <path>".
const char* libraryCallName(LibraryCall call);
// What follows the name where a line names a call by itself: "()" for an export.
const char* libraryCallParentheses(LibraryCall call);
// Safe in a crash: the name of the call in progress, or null when there is none.
const char* currentLibraryCallName();

// The slot of each call's export: exportSlot(CallTag<LibraryCall::Stop>()) is T_Stop.
template <LibraryCall call>
using CallTag = std::integral_constant<LibraryCall, call>;
#define THERMAL_EXPORT_SLOT(name, required, without)               \
    inline name##Function exportSlot(CallTag<LibraryCall::name>) { \
        return T_##name;                                           \
    }
THERMAL_SDK_EXPORTS(THERMAL_EXPORT_SLOT)
#undef THERMAL_EXPORT_SLOT

// Calls the export of `call` with `arguments`, inside enterLibraryCall and leaveLibraryCall, and
// returns its result; an export the library lacks is not called, and `absent` is returned.
template <LibraryCall call, typename Result, typename... Arguments>
Result callLibraryOr(Result absent, Arguments... arguments) {
    const auto function = exportSlot(CallTag<call>());
    if (function == nullptr) {
        return absent;
    }
    enterLibraryCall(call, platformTickMs());
    const Result result = function(arguments...);
    leaveLibraryCall();
    return result;
}

// The same for an export that returns nothing.
template <LibraryCall call, typename... Arguments>
void callLibrary(Arguments... arguments) {
    const auto function = exportSlot(CallTag<call>());
    if (function == nullptr) {
        return;
    }
    enterLibraryCall(call, platformTickMs());
    function(arguments...);
    leaveLibraryCall();
}
