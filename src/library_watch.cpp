#include "library_watch.h"

#include <atomic>

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "console.h"
#include "crash/crash_report.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/thread_waits.h"
#include "platform/worker_process.h"
#include "results/run_outcome.h"
#include "results/run_summary.h"
#include "vendor/handler_keeping.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

// Set by the watchdog as it begins: its thread's start-up (Windows: every loaded DLL's
// DLL_THREAD_ATTACH, under the loader's lock) is over.
std::atomic<bool> g_watchdog_running{false};
constexpr uint32_t kWatchdogStartPollMs = 1;

// When the process's exit after `done` began (valid once g_teardown_watched is set).
std::atomic<bool> g_teardown_watched{false};
std::atomic<uint32_t> g_teardown_began_ms{0};

// The call already reported overdue, so that each is reported once. The watchdog's own.
LibraryCall g_overdue_call = LibraryCall::none;

// The stage the main thread is in and since when are in the run's record (capture/run_record.h);
// the one already reported overdue.
RunStage g_overdue_stage = RunStage::none;

// The threads a hung run's lines tell of, one a line; any more are counted.
constexpr int kMostThreadsTold = 16;

// The save a crash handler hands to the watchdog: requested, then done (or not needed).
enum CrashSave : int { kNoCrashSave, kCrashSaveRequested, kCrashSaveDone };
std::atomic<int> g_crash_save{kNoCrashSave};
static_assert(std::atomic<int>::is_always_lock_free, "set inside a crash handler");
constexpr uint32_t kCrashSavePollMs = 10;

// What the main thread is doing in each stage, in the order of RunStage.
const char* const kStageWords[] = {"", "waiting for frames", "reporting the frames received",
                                   "saving the files", "finishing the run"};

constexpr int32_t kStageCount = static_cast<int32_t>(sizeof kStageWords / sizeof kStageWords[0]);

const char* stageWords(RunStage stage) {
    const int32_t index = static_cast<int32_t>(stage);
    return isRunStageValue(index) ? kStageWords[index] : kStageWords[0];
}

}  // namespace

bool isRunStageValue(int32_t value) {
    return value >= 0 && value < kStageCount;
}

const char* runStageWords(RunStage stage) {
    return stageWords(stage);
}

namespace {

RunStage currentRunStage() {
    return static_cast<RunStage>(g_run_record->run_stage.load());
}

unsigned wholeSeconds(uint32_t milliseconds) {
    return static_cast<unsigned>(milliseconds / kMillisecondsPerSecond);
}

int framesReceived() {
    return static_cast<int>(g_frame_count.load());
}

// After a call's or a stage's overdue line: how long the harness still waits, what it does then,
// and that Ctrl+C ends the run sooner. What arrived is kept once capture began.
void sayWhatComesNext(uint32_t more_ms) {
    uint32_t called_ms = 0;
    int32_t frames_at_call = 0;
    int32_t frames_at_return = 0;
    if (startCall(&called_ms, &frames_at_call, &frames_at_return)) {
        consolePrintError(
            "the harness waits %u s more, then ends the run with status %d, keeping what arrived "
            "(the count and the files); Ctrl+C ends it at once, keeping the same\n",
            wholeSeconds(more_ms), kLibraryCallStuckStatus);
    } else {
        consolePrintError(
            "the harness waits %u s more, then ends the run with status %d; Ctrl+C ends it at "
            "once\n",
            wholeSeconds(more_ms), kLibraryCallStuckStatus);
    }
}

// After the line that gives a call up: what to do.
void sayWhatToDoAfterHang() {
    consolePrintError(
        "reconnect the camera (or restart it, or the computer) and run again; if it hangs again, "
        "send this run to the library's vendor\n");
}

// How long ago `started_ms` was; 0 for a start read after the tick it is compared with.
uint32_t elapsedSince(uint32_t started_ms) {
    const uint32_t elapsed_ms = static_cast<uint32_t>(platformTickMs() - started_ms);
    return elapsed_ms > 0x80000000u ? 0 : elapsed_ms;
}

// Another thread ends the run already (the watchdog, for a stuck call or an interruption): this
// one waits for it as long as that ending may take, then ends the process as it would have.
[[noreturn]] void awaitTheRunsEnding() {
    const uint32_t began_ms = platformTickMs();
    const uint32_t limit_ms = runStageLimitMs() * (kGraceLimits + 1);
    while (static_cast<uint32_t>(platformTickMs() - began_ms) < limit_ms) {
        platformSleepMs(kWatchPollMs);
    }
    platformRemoveUnfinishedFile();
    noteLastWordOut();  // the other ending's, or none: nothing would tell more
    if (runEnding() == RunEnding::interrupted) {
        platformEndInterrupted();
    }
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// The process's exit after `done`, overdue: the library's clean-up at exit (its static
// destructors) is stuck, and the process ends without it.
void lookAtTeardown() {
    if (!g_teardown_watched.load() ||
        elapsedSince(g_teardown_began_ms.load()) < teardownLimitMs() || crashBeingReported()) {
        return;
    }
    consolePrintError(
        "the library's clean-up at exit has not returned after %u s; the run was done and its "
        "files saved: the process ends here, with status %d\n",
        wholeSeconds(teardownLimitMs()), kLibraryCallStuckStatus);
    consolePrintError("the results stand; tell the library's vendor that its clean-up hangs\n");
    // The summary at `done` told status 0: this one, the last, tells the status it ends with.
    sayRunSummary(SummaryEnding::teardown_hung, kLibraryCallStuckStatus, true);
    noteLastWordOut();
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// The save a crash handler asked for, on this healthy thread.
void saveForACrash() {
    if (g_crash_save.load() != kCrashSaveRequested) {
        return;
    }
    if (saveAfterCrash(frameStoreWaitLimitMs())) {
        consolePrintError(
            "the files were saved from the frames that had arrived before the crash\n");
    }
    g_crash_save.store(kCrashSaveDone);
}

// A crash report that has not gone on for its limit (blocked on a full standard error, say): the
// process ends without it, with kLibraryCallStuckStatus, as a stuck call's.
void lookAtCrashReport() {
    if (!crashBeingReported() || crashReportStuckMs() < crashReportLimitMs()) {
        return;
    }
    platformRemoveUnfinishedFile();
    consolePrintError(
        "the crash report has not gone on for %u s: the process ends here, with status %d\n",
        wholeSeconds(crashReportLimitMs()), kLibraryCallStuckStatus);
    consolePrintError(
        "run again with standard error read, or sent to a file, so that the report can be "
        "written whole\n");
    noteLastWordOut();
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// Where each thread but the watchdog waits, as the system shows it, one line a thread: what the
// library's vendor asks first of a call that never returned.
void tellWhereThreadsWait() {
    ThreadWait waits[kMostThreadsTold];
    int count = 0;
    char reason[256];
    const ThreadWaitsTold told =
        platformThreadWaits(waits, kMostThreadsTold, &count, reason, sizeof reason);
    if (told == ThreadWaitsTold::not_told_here) {
        return;
    }
    if (told == ThreadWaitsTold::refused) {
        consolePrintError(
            "where the threads wait cannot be told: the system refuses to show it (%s)\n", reason);
        return;
    }
    const int shown = count < kMostThreadsTold ? count : kMostThreadsTold;
    for (int i = 0; i < shown; ++i) {
        const ThreadWait& wait = waits[i];
        consoleBeginErrorLine();
        consoleWriteFormatted("thread %u%s ", static_cast<unsigned>(wait.thread_id),
                              wait.main_thread ? ", the main thread," : "");
        switch (wait.state) {
            case ThreadState::in_system_call:
                if (wait.system_call != nullptr) {
                    consoleWriteFormatted("waits in the system call %s", wait.system_call);
                } else {
                    consoleWriteFormatted("waits in system call number %ld",
                                          wait.system_call_number);
                }
                break;
            case ThreadState::outside_system_call:
                consoleWrite("waits in the kernel, in no system call");
                break;
            case ThreadState::running:
                consoleWrite("is running, in no system call");
                break;
            case ThreadState::unknown:
                consoleWrite("is where the system did not say");
                break;
        }
        if (wait.wait_channel[0] != '\0') {
            consoleWriteFormatted(", wait channel %s", wait.wait_channel);
        }
        consoleEndLine();
    }
    if (count > shown) {
        consolePrintError("%d more threads are not told\n", count - shown);
    }
}

// A minidump of every thread where it stands, written from outside by the guardian (Windows),
// named on its own line: the vendor sees where each of its threads stood.
void tellHangDump() {
    char path[kPlatformPathBytes] = "";
    char reason[256] = "";
    const CrashDump dump =
        platformWriteHangDump(kCrashDumpName, path, sizeof path, reason, sizeof reason);
    if (dump == CrashDump::written) {
        noteMinidumpWritten();
        consoleBeginErrorLine();
        consoleWrite("a minidump of every thread where it stood, for the library's vendor: ");
        consoleWrite(path);
        consoleEndLine();
    } else if (dump == CrashDump::failed) {
        consoleBeginErrorLine();
        consoleWrite("no minidump of the threads could be written: ");
        consoleWrite(reason);
        consoleEndLine();
    }
}

void watchTheRun() {
    // The last resort blocks on no console: a full standard error never holds an ending hostage.
    consoleBoundThisThread(kWatchdogConsoleLimitMs);
    g_watchdog_running.store(true);
    for (;;) {
        platformSleepMs(kWatchPollMs);
        saveForACrash();
        keepHarnessHandlers(false);
        lookAtCrashReport();
        lookAtTeardown();
        const char* interruption = platformInterruption();
        if (interruption != nullptr && !crashBeingReported()) {
            endInterruptedRun(interruption);
        }
        if (platformGuardianEnded() && !crashBeingReported()) {
            endRunWithoutGuardian();
        }
        LibraryCall call = LibraryCall::none;
        RunStage stage = RunStage::none;
        uint32_t started_ms = 0;
        if (lookAtLibraryCall(&call, &started_ms) == CallWatch::given_up) {
            tellWhereThreadsWait();
            tellHangDump();
            sayWhatToDoAfterHang();
            endStuckRun();
        }
        if (lookAtRunStage(&stage, &started_ms) == CallWatch::given_up) {
            endStuckRun();
        }
    }
}

}  // namespace

void watchLibrary() {
    platformOnProcessExit(reportLibraryExit);
    if (!platformStartThread(watchTheRun)) {
        consolePrintError(
            "could not start the watchdog: a library call that never returns "
            "will hang the run\n");
        consolePrintError("should the run hang, end it with Ctrl+C\n");
        return;  // nothing would act on an interruption: it keeps its own default action
    }
    // The load may hold the loader's lock for good: the watchdog must be past its own start-up,
    // which takes that lock, before the load begins.
    const uint32_t began_ms = platformTickMs();
    while (!g_watchdog_running.load()) {
        if (elapsedSince(began_ms) >= runStageLimitMs()) {
            consolePrintError(
                "the watchdog has not started after %u s: a library call that never returns may "
                "hang the run\n",
                wholeSeconds(runStageLimitMs()));
            consolePrintError("should the run hang, end it with Ctrl+C\n");
            break;
        }
        platformSleepMs(kWatchdogStartPollMs);
    }
    platformHandleInterruptions();
}

void watchTeardown(uint32_t now_ms) {
    g_teardown_began_ms.store(now_ms);
    g_teardown_watched.store(true);
}

CallWatch lookAtLibraryCall(LibraryCall* call, uint32_t* started_ms) {
    *call = currentLibraryCall();
    // A crash report under way ends the process itself, however long its dump takes; so does
    // another ending (the library's exit), whose line must stay standard error's last.
    if (*call == LibraryCall::none || crashBeingReported() || runEnding() != RunEnding::none) {
        return CallWatch::calm;
    }
    *started_ms = currentLibraryCallStartMs();
    // Read after the call's start: a later call's start only makes the time shorter.
    const uint32_t elapsed_ms = elapsedSince(*started_ms);
    const uint32_t limit_ms = libraryCallLimitMs(*call);
    if (elapsed_ms < limit_ms) {
        return CallWatch::calm;
    }
    const char* name = libraryCallName(*call);
    const uint32_t give_up_ms = limit_ms * (kGraceLimits + 1);
    if (elapsed_ms >= give_up_ms) {
        // It returned just now, or another ending is under way (which ends the process).
        if (!takeOverLibraryCall(*call) || !claimRunEnding(RunEnding::stuck)) {
            return CallWatch::calm;
        }
        // In pieces: the load's name holds a path of any length.
        consoleBeginErrorLine();
        consoleWrite(name);
        consoleWriteFormatted(
            "%s has still not returned after %u s, with %d frames received: the run ends here, "
            "with status %d",
            libraryCallParentheses(*call), wholeSeconds(give_up_ms), framesReceived(),
            kLibraryCallStuckStatus);
        consoleEndLine();
        return CallWatch::given_up;
    }
    if (g_overdue_call != *call) {
        g_overdue_call = *call;
        consoleBeginErrorLine();
        consoleWrite(name);
        consoleWriteFormatted("%s has not returned after %u s; %d frames received so far",
                              libraryCallParentheses(*call), wholeSeconds(limit_ms),
                              framesReceived());
        consoleEndLine();
        sayWhatComesNext(give_up_ms - limit_ms);
    }
    return CallWatch::overdue;
}

void enterRunStage(RunStage stage, uint32_t now_ms) {
    parkIfTakenOver();
    g_run_record->run_stage_started_ms.store(now_ms);
    g_run_record->run_stage.store(static_cast<int32_t>(stage));
}

void leaveRunStage() {
    g_run_record->run_stage.store(static_cast<int32_t>(RunStage::none));
    parkIfTakenOver();
}

CallWatch lookAtRunStage(RunStage* stage, uint32_t* started_ms) {
    *stage = currentRunStage();
    // The wait ends by its own clock; a crash report or another ending under way ends the
    // process itself.
    if (*stage == RunStage::none || *stage == RunStage::waiting || crashBeingReported() ||
        runEnding() != RunEnding::none) {
        return CallWatch::calm;
    }
    *started_ms = g_run_record->run_stage_started_ms.load();
    const uint32_t elapsed_ms = elapsedSince(*started_ms);
    const uint32_t limit_ms = runStageLimitMs();
    if (elapsed_ms < limit_ms) {
        return CallWatch::calm;
    }
    const uint32_t give_up_ms = limit_ms * (kGraceLimits + 1);
    if (elapsed_ms >= give_up_ms) {
        if (!claimRunEnding(RunEnding::stuck)) {
            return CallWatch::calm;  // the run ends already, by another way
        }
        consolePrintError(
            "%s has still not finished after %u s, with %d frames received: the run ends here, "
            "with status %d\n",
            stageWords(*stage), wholeSeconds(give_up_ms), framesReceived(),
            kLibraryCallStuckStatus);
        if (*stage == RunStage::saving) {
            consolePrintError(
                "check the disk the harness writes to (a network folder that does not answer, "
                "say) and run again\n");
        } else {
            sayWhatToDoAfterHang();
        }
        return CallWatch::given_up;
    }
    if (g_overdue_stage != *stage) {
        g_overdue_stage = *stage;
        consolePrintError("%s has not finished after %u s; %d frames received so far\n",
                          stageWords(*stage), wholeSeconds(limit_ms), framesReceived());
        sayWhatComesNext(give_up_ms - limit_ms);
    }
    return CallWatch::overdue;
}

void endStuckRun() {
    // The main thread is parked in a call or a stage: what the run still owes comes from here.
    takeOverMainThread();
    deliverWhatIsOwed(platformTickMs(), frameStoreWaitLimitMs());
    platformRemoveUnfinishedFile();
    sayRunSummary(SummaryEnding::given_up, kLibraryCallStuckStatus, true);
    noteLastWordOut();  // the give-up's line came before what was owed
    platformEndProcessNow(kLibraryCallStuckStatus);
}

void endRunWithoutFrameStore() {
    if (!claimRunEnding(RunEnding::stuck)) {
        parkForGood();  // another ending is under way and ends the process
    }
    platformRemoveUnfinishedFile();
    consolePrintError(
        "the run cannot go on without the frame store, with %d frames received: the run ends "
        "here, with status %d\n",
        framesReceived(), kLibraryCallStuckStatus);
    consolePrintError(
        "a library that catches faults in the frame handler may hide a frame shorter than it "
        "declared: send this run to the library's vendor\n");
    sayRunSummary(SummaryEnding::given_up, kLibraryCallStuckStatus, true);
    noteLastWordOut();
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// Where the main thread was when an ending took it over, as a line says it: "during " and the
// call, "while " and the stage, or between the library's calls.
static const char* whereWords(LibraryCall call, RunStage stage) {
    return call != LibraryCall::none ? "during "
           : stage != RunStage::none ? "while "
                                     : "between the library's calls";
}

static const char* whatWords(LibraryCall call, RunStage stage) {
    return call != LibraryCall::none ? libraryCallName(call)
           : stage != RunStage::none ? stageWords(stage)
                                     : "";
}

void endInterruptedRun(const char* interruption) {
    if (!claimRunEnding(RunEnding::interrupted)) {
        if (runFinished()) {
            platformEndInterrupted();  // nothing is owed after `done`
        }
        return;
    }
    // Where the main thread is, read before it is stopped there.
    const LibraryCall call = currentLibraryCall();
    const RunStage stage = currentRunStage();
    takeOverMainThread();
    deliverWhatIsOwed(platformTickMs(), frameStoreWaitLimitMs());
    platformRemoveUnfinishedFile();
    const char* where = whereWords(call, stage);
    const char* what = whatWords(call, stage);
    consoleBeginErrorLine();
    consoleWriteFormatted("interrupted by %s %s", interruption, where);
    consoleWrite(what);
    consoleWriteFormatted(", with %d frames received: the run ends here, %s", framesReceived(),
                          platformInterruptedEnding());
    consoleEndLine();
    sayRunSummary(SummaryEnding::interrupted, 0, false, interruption, platformInterruptedEnding());
    noteLastWordOut();
    platformEndInterrupted();
}

void endRunWithoutGuardian() {
    if (!claimRunEnding(RunEnding::interrupted)) {
        return;  // the run ends already, by another way
    }
    const LibraryCall call = currentLibraryCall();
    const RunStage stage = currentRunStage();
    takeOverMainThread();
    deliverWhatIsOwed(platformTickMs(), frameStoreWaitLimitMs());
    platformRemoveUnfinishedFile();
    const char* where = whereWords(call, stage);
    const char* what = whatWords(call, stage);
    consoleBeginErrorLine();
    consoleWriteFormatted(
        "the process the user started, which guards the run, was ended by something other than "
        "the harness, most likely the library, %s",
        where);
    consoleWrite(what);
    consoleWriteFormatted(
        ", with %d frames received: the run ends here; its status went with that process",
        framesReceived());
    consoleEndLine();
    noteLastWordOut();
    platformEndProcessNow(kLibraryCallStuckStatus);
}

void keepWhatArrivedAfterCrash() {
    noteLastWordOut();  // the crash report is out
    if (framesReceived() == 0 || !g_watchdog_running.load() ||
        !claimRunEnding(RunEnding::crashed)) {
        return;  // nothing to keep, no one to keep it, or another ending delivers what is owed
    }
    // The main thread, healthy or not, goes no further: the process ends by the crash.
    takeOverMainThread();
    g_crash_save.store(kCrashSaveRequested);
    // The save's own waits are bounded: the frame store's, a save under way's, the files'.
    const uint32_t limit_ms = kWatchPollMs + frameStoreWaitLimitMs() + runStageLimitMs();
    const uint32_t began_ms = platformTickMs();
    while (g_crash_save.load() != kCrashSaveDone && elapsedSince(began_ms) < limit_ms) {
        platformSleepMs(kCrashSavePollMs);
    }
}

void reportLibraryExit(int status, bool status_known) {
    if (!claimRunEnding(RunEnding::library_exit)) {
        // The harness's own exit (after `done`, or with the status of a library that did not
        // load or bind), or the library's teardown after it; or the library's exit from another
        // thread, which ends the process already.
        if (runFinished() || runEnding() == RunEnding::library_exit ||
            runEnding() == RunEnding::unbound) {
            return;
        }
        // The harness ends the run itself: its status and its last line stand.
        awaitTheRunsEnding();
    }
    const LibraryCall call = currentLibraryCall();
    // The main thread stops at its next step; a save under way there finishes first, so that
    // its files are whole and its line comes before this one.
    takeOverMainThread();
    awaitSaveUnderWay(frameStoreWaitLimitMs());
    platformRemoveUnfinishedFile();
    const bool in_call = call != LibraryCall::none;
    const char* when = in_call ? "during " : "before the run finished";
    const char* what = in_call ? libraryCallName(call) : "";
    consoleBeginErrorLine();
    if (status_known) {
        consoleWriteFormatted("the library ended the process with status %d %s", status, when);
        consoleWrite(what);
    } else {
        consoleWriteFormatted("the library ended the process %s", when);
        consoleWrite(what);
        consoleWrite(" (its exit status cannot be seen from here)");
    }
    consoleEndLine();
    consolePrintError(
        "ask the library's vendor why it ends the process (its documentation may tell what the "
        "status means)\n");
    sayRunSummary(SummaryEnding::library_exit, status, status_known);
    noteLastWordOut();
}

void resetLibraryWatch() {
    g_overdue_call = LibraryCall::none;
    g_overdue_stage = RunStage::none;
    g_run_record->run_stage.store(static_cast<int32_t>(RunStage::none));
    g_run_record->run_stage_started_ms.store(0);
    g_teardown_watched.store(false);
    g_teardown_began_ms.store(0);
    g_crash_save.store(kNoCrashSave);
}
