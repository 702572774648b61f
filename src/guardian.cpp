#include "guardian.h"

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "console.h"
#include "crash/crash_report.h"
#include "guardian_record.h"
#include "library_watch.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/worker_process.h"
#include "results/run_outcome.h"
#include "run_driver.h"
#include "vendor/library_call.h"

namespace {

// The guardian's own copy of the run's record, checked, from the worker's end on.
RunRecord g_guardian_record;
RecordFaults g_record_faults = {};

unsigned wholeSeconds(uint32_t milliseconds) {
    return static_cast<unsigned>(milliseconds / 1000u);
}

uint32_t elapsedSince(uint32_t started_ms) {
    const uint32_t elapsed_ms = static_cast<uint32_t>(platformTickMs() - started_ms);
    return elapsed_ms > 0x80000000u ? 0 : elapsed_ms;
}

// How long the worker has to end after an interruption was passed on: as long as its own
// ending of a stuck stage may take, then the frame store's wait.
uint32_t interruptedEndingLimitMs() {
    return runStageLimitMs() * (kGraceLimits + 1) + frameStoreWaitLimitMs();
}

// The guardian speaks only once the worker has ended: its console is set up then, once.
void prepareToSpeak() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    platformPrepareProcess();
    platformKeepConsoleStreams();
    // The last resort: a full pipe nobody reads never holds its ending.
    consoleBoundThisThread(kWatchdogConsoleLimitMs);
}

// The worker's exit after `done` did not end: the library's clean-up at exit never returned.
[[noreturn]] void endHungTeardown() {
    WorkerEnd end = {};
    platformEndWorker(static_cast<uint32_t>(kLibraryCallStuckStatus));
    while (!platformAwaitWorker(kGuardianPollMs, &end)) {
    }
    prepareToSpeak();
    consolePrintError(
        "%s has not returned after %u s; the run was done and its files saved: the process ends "
        "here, with status %d\n",
        platformTeardownWords(), wholeSeconds(teardownLimitMs() + platformTeardownMarginMs()),
        kLibraryCallStuckStatus);
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// The status the guardian ends with when the worker ended without its last word: the worker's,
// but never 0 before `done`, which tells a run that went through (TerminateProcess with 0, as
// Wine's taskkill /F passes, or an _exit(0) in the library): then the harness's own 4.
WorkerEnd endPassedOn(const WorkerEnd& end) {
    uint32_t done_ms = 0;
    if (end.by_signal || end.code != 0 || doneOut(&done_ms)) {
        return end;
    }
    WorkerEnd passed_on = {};
    passed_on.code = static_cast<uint32_t>(kLibraryCallStuckStatus);
    return passed_on;
}

// The worker ended without its last word: what the run owed, then one line of how it ended and
// where it was.
void speakForTheWorker(const WorkerEnd& end, const WorkerEnd& passed_on) {
    prepareToSpeak();
    takeOverFrameCount();
    const LibraryCall call = currentLibraryCall();
    const RunStage stage = static_cast<RunStage>(g_run_record->run_stage.load());
    uint32_t done_ms = 0;
    const bool done = doneOut(&done_ms);
    // Its unfinished file first: the save made again here must not meet it.
    removeWorkersUnfinishedFile(g_run_record->unfinished_file.load(), platformWorkerProcessId());
    deliverWhatTheRunOwed(platformTickMs(), frameStoreWaitLimitMs());
    char how[128];
    char ending[128];
    platformDescribeWorkerEnd(end, how, sizeof how, ending, sizeof ending);
    const bool status_changed = passed_on.code != end.code;
    if (status_changed) {
        char unused[128];
        platformDescribeWorkerEnd(passed_on, unused, sizeof unused, ending, sizeof ending);
    }
    const char* where = call != LibraryCall::none           ? "during "
                        : stage != RunStage::none           ? "while "
                        : done                              ? "after done"
                        : g_run_record->start_called.load() ? "between the library's calls"
                                                            : "before Start";
    const char* what = call != LibraryCall::none ? libraryCallName(call)
                       : stage != RunStage::none ? runStageWords(stage)
                                                 : "";
    consoleBeginErrorLine();
    consoleWriteFormatted("the run's process %s ", how);
    consoleWrite(where);
    consoleWrite(what);
    consoleWriteFormatted(
        ", with %d frames received, and told nothing of it: the run ends here, %s",
        static_cast<int>(g_frame_count.load()), ending);
    if (status_changed) {
        consoleWrite(" (0 would tell a run that went through)");
    }
    consoleEndLine();
}

// The worker has ended: from here on the guardian works from its own copy of the record, checked,
// and says first when the library overwrote it.
void takeTheRecordOver() {
    copyRecordChecked(*g_run_record, &g_guardian_record, &g_record_faults);
    if (g_record_faults.count > 0) {
        prepareToSpeak();
        tellRecordFaults(g_record_faults);
    }
}

int guardTheRun() {
    platformPassInterruptionsOn();
    WorkerEnd end = {};
    bool interruption_seen = false;
    uint32_t interruption_ms = 0;
    while (!platformAwaitWorker(kGuardianPollMs, &end)) {
        if (platformInterruptionPassedOn() && !interruption_seen) {
            interruption_seen = true;
            interruption_ms = platformTickMs();
        }
        if (interruption_seen && elapsedSince(interruption_ms) >= interruptedEndingLimitMs()) {
            platformEndWorker(static_cast<uint32_t>(kLibraryCallStuckStatus));
        }
        uint32_t done_ms = 0;
        if (doneOut(&done_ms) &&
            elapsedSince(done_ms) >= teardownLimitMs() + platformTeardownMarginMs()) {
            endHungTeardown();
        }
    }
    takeTheRecordOver();
    if (lastWordOut()) {
        platformEndAsWorkerEnded(end);
    }
    const WorkerEnd passed_on = endPassedOn(end);
    speakForTheWorker(end, passed_on);
    platformEndAsWorkerEnded(passed_on);
}

}  // namespace

int runGuarded() {
    void* shared = nullptr;
    if (platformIsWorker(kRunRecordBytes, &shared)) {
        useRunRecord(shared);
        return runHarness();
    }
    shared = platformMakeSharedMemory(kRunRecordBytes);
    if (shared == nullptr) {
        return runHarness();  // the run as it was, with no guardian
    }
    makeRunRecord(shared);
    // The folder whose files the guardian removes, if any: its own, seen before the worker runs.
    platformRememberStartFolder();
    char reason[256] = "";
    switch (platformStartWorker(shared, kCrashDumpName, reason, sizeof reason)) {
        case WorkerStart::guardian:
            return guardTheRun();
        case WorkerStart::worker:
            return runHarness();
        case WorkerStart::failed:
            break;
    }
    consolePrintError(
        "could not start the run's own process (%s): the run goes on without a "
        "guardian\n",
        reason);
    return runHarness();
}
