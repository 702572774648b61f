// Watches the run from a thread of its own: a call into the library, or a stage of the
// harness's own after the wait, that does not end in time is reported on standard error and,
// failing a late end, the run is ended with what arrived; an interruption (Ctrl+C and its kin)
// ends the run the same way; a library that ends the process itself is named on standard error.
#pragma once

#include <cstdint>

#include "vendor/library_call.h"

// The exit status of a run ended because a call into the library, or a stage of the harness's,
// never ended.
constexpr int kLibraryCallStuckStatus = 4;
// After its limit, a call has this many times as long again to return before the run ends.
constexpr uint32_t kGraceLimits = 3;
constexpr uint32_t kWatchPollMs = 100;

// How long `call` may take before standard error says it has not returned: compiled-in
// constants, whole seconds (src/call_limits.cpp; the tests build a harness with short ones).
uint32_t libraryCallLimitMs(LibraryCall call);
// How long a stage of the harness's own may take, likewise; and how long the harness waits for
// the frame store, or for a save begun on another thread, before it gives up on it (shorter, so
// that the stage's own words come first).
uint32_t runStageLimitMs();
uint32_t frameStoreWaitLimitMs();
// How long the process's exit after `done` (static destructors, the library's clean-up) may take
// before the process is ended without it.
uint32_t teardownLimitMs();
// How long a crash report may take (a minidump, a blocked standard error) before the watchdog
// ends the process without it, with kLibraryCallStuckStatus.
uint32_t crashReportLimitMs();
// How long the watchdog waits for the console's lock, and for a write nobody takes, before it
// gives the line up: it never blocks on the console for good.
constexpr uint32_t kWatchdogConsoleLimitMs = 2000;

// Starts the watchdog thread, the handling of interruptions and the report of an exit by the
// library; once, before the library is loaded: its load is watched like a call, and no thread
// of the watchdog's is started inside the library's reach (Windows' DLL_THREAD_ATTACH).
void watchLibrary();
// From tick `now_ms`, after `done`, the process exits through the C runtime: once that takes
// longer than teardownLimitMs(), standard error says so and the process ends at once, with
// kLibraryCallStuckStatus. (Windows ends the watchdog before any DLL's teardown.)
void watchTeardown(uint32_t now_ms);

enum class CallWatch { calm, overdue, given_up };
// One look at the call in progress: says once on standard error that it is overdue, and once
// the grace has passed too, takes the run over from it (given_up: the caller ends the run) and
// names it in `call`, begun at `started_ms`.
CallWatch lookAtLibraryCall(LibraryCall* call, uint32_t* started_ms);

// The harness's own stages after the wait, which the main thread goes through between its calls
// into the library.
enum class RunStage : int32_t { none, waiting, reporting, saving, finishing };
// What the main thread does in `stage`, in words ("waiting for frames"); "" for none, and for a
// value that is no stage (the run's record is the library's to write over).
const char* runStageWords(RunStage stage);
// Whether `value` is a RunStage.
bool isRunStageValue(int32_t value);
// The main thread enters each stage, and leaves it, at tick `now_ms`. Should the run have been
// taken over from it meanwhile, neither returns: the process is being ended.
void enterRunStage(RunStage stage, uint32_t now_ms);
void leaveRunStage();
// One look at the stage in progress, as at a call: reported once overdue, given up (the run
// ended here, by the caller) once the grace has passed too.
CallWatch lookAtRunStage(RunStage* stage, uint32_t* started_ms);

// Ends the run whose call or stage never ended: delivers what the run still owes
// (results/run_outcome.h), removes an unfinished file, then ends the process, at once, with
// kLibraryCallStuckStatus.
[[noreturn]] void endStuckRun();
// Ends the run, from the main thread, when the frame store could not be had: status
// kLibraryCallStuckStatus, unless another ending was under way already.
[[noreturn]] void endRunWithoutFrameStore();
// Ends the run interrupted by `interruption` (platform/interrupt.h's words): the report line
// when the wait or Start was running, the files, a line saying where the run was interrupted,
// then the interruption's own ending. Returns only when another ending is under way already.
void endInterruptedRun(const char* interruption);

// Ends the run whose guardian (the process the user started) was ended by something other than
// the harness, most likely the library: as an interruption ends it (the report line when owed,
// the files, a line saying what happened), then the process, with kLibraryCallStuckStatus, which
// no one waits for any more. Returns only when another ending is under way already.
void endRunWithoutGuardian();

// After a crash report, inside the crash handler: when frames arrived and no other ending is
// under way, stops the main thread at its next step and has the watchdog save what arrived,
// waiting for it a bounded time (the crash's own thread may be the one that cannot go on).
void keepWhatArrivedAfterCrash();

// What the process does when it ends through exit before `done` was printed: a save under way
// finishes, an unfinished file is removed, and standard error names the call it came in.
void reportLibraryExit(int status, bool status_known);

// Forgets which call and stage were reported overdue, and the stage in progress (tests).
void resetLibraryWatch();
