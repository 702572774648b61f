// Watches the calls into the library: a call that does not return in time is reported on
// standard error and, failing a late return, the run is ended with what arrived; a library that
// ends the process itself is named on standard error.
#pragma once

#include <cstdint>

#include "vendor/library_call.h"

// The exit status of a run ended because a call into the library never returned.
constexpr int kLibraryCallStuckStatus = 4;
// After its limit, a call has this many times as long again to return before the run ends.
constexpr uint32_t kGraceLimits = 3;
constexpr uint32_t kWatchPollMs = 100;

// How long `call` may take before standard error says it has not returned: compiled-in
// constants, whole seconds (src/call_limits.cpp; the tests build a harness with short ones).
uint32_t libraryCallLimitMs(LibraryCall call);

// Starts the watchdog thread and the report of an exit by the library; once, after binding.
void watchLibrary();

enum class CallWatch { calm, overdue, given_up };
// One look at the call in progress: says once on standard error that it is overdue, and once
// the grace has passed too, takes the run over from it (given_up: the caller ends the run) and
// names it in `call`, begun at `started_ms`.
CallWatch lookAtLibraryCall(LibraryCall* call, uint32_t* started_ms);
// Ends the run whose call never returned: delivers what the run still owes (results/run_outcome.h),
// then ends the process, at once, with kLibraryCallStuckStatus.
[[noreturn]] void endStuckRun();

// What the process prints when it ends through exit before `done` was printed.
void reportLibraryExit(int status, bool status_known);

// Forgets which call was reported overdue (tests).
void resetLibraryWatch();
