#include "guardian.h"

#include <cstdio>

#include "capture/frame_intake.h"
#include "capture/run_record.h"
#include "console.h"
#include "crash/crash_report.h"
#include "guardian_clock.h"
#include "guardian_record.h"
#include "library_watch.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/user_streams.h"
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

// The user's streams as the run found them, whatever the library left them as; said once, on
// standard error.
void putUserStreamsBack() {
    struct Change {
        const char* subject;
        const char* what;
    };
    static const char* const kStreamNames[3] = {"standard input", "standard output",
                                                "standard error"};
    const UserStreamChanges changes = platformPutUserStreamsBack();
    Change items[8] = {};
    size_t count = 0;
    for (int stream = 0; stream < 3; ++stream) {
        if (changes.made_non_blocking[stream]) {
            items[count++] = {kStreamNames[stream], " non-blocking"};
        }
        if (changes.flags_changed[stream]) {
            items[count++] = {kStreamNames[stream], "'s flags changed"};
        }
    }
    if (changes.terminal_settings) {
        items[count++] = {"the terminal's settings", " changed"};
    }
    if (changes.code_pages) {
        items[count++] = {"the console's code pages", " changed"};
    }
    if (count == 0) {
        return;
    }
    consoleBeginErrorLine();
    consoleWrite("the library left ");
    for (size_t i = 0; i < count; ++i) {
        consoleWrite(i == 0 ? "" : i + 1 == count ? " and " : ", ");
        consoleWrite(items[i].subject);
        consoleWrite(items[i].what);
    }
    consoleWrite("; each put back as it was before the run");
    consoleEndLine();
}

// The lines the run's process kept in the record when the library had taken its standard output
// or error, written out after what came through the streams; then what the library did, told.
// False when lines of standard output were lost: the run's last word may not have reached the
// user.
bool deliverSpilledLines() {
    static const char* const kStreamNames[2] = {"standard output", "standard error"};
    bool output_whole = platformWorkerLinesGivenUp(0) == 0;
    for (int stream = 0; stream < 2; ++stream) {
        const SpilledLines& lines = g_run_record->spilled_lines[stream];
        const uint32_t claimed = lines.claimed.load();
        if (claimed == 0) {
            continue;
        }
        const uint32_t kept = claimed < kSpilledLineBytes ? claimed : kSpilledLineBytes;
        // A copy the process's end cut short left zeros: they are no text of the run's.
        uint32_t begin = 0;
        while (begin < kept) {
            uint32_t end = begin;
            while (end < kept && lines.bytes[end] != '\0') {
                ++end;
            }
            if (end > begin) {
                consolePassOn(stream == 1, lines.bytes + begin, end - begin);
            }
            begin = end + 1;
        }
        const bool lost = claimed > kSpilledLineBytes;
        output_whole = output_whole && !(stream == 0 && lost);
        consoleBeginErrorLine();
        consoleWriteFormatted(
            "the library took %s from the run's process (closed it, or gave its number to "
            "another file): the harness's lines written to it after that came here another "
            "way, once that process had ended",
            kStreamNames[stream]);
        if (lost) {
            consoleWriteFormatted(", and those past their first %u bytes were lost",
                                  kSpilledLineBytes);
        }
        consoleEndLine();
    }
    for (int stream = 0; stream < 2; ++stream) {
        const uint32_t given_up = platformWorkerLinesGivenUp(stream);
        if (given_up != 0) {
            consolePrintError("%u lines of %s were given up: nothing was reading it\n", given_up,
                              kStreamNames[stream]);
        }
    }
    return output_whole;
}

// The guardian speaks only once the worker has ended: its console is set up then, once.
void prepareToSpeak() {
    putUserStreamsBack();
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
// but never 0 before `done`, which tells a run that went through (an ExitProcess(0) or
// TerminateProcess with 0, an _exit(0) in the library): then the harness's own 4.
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
    consolePrintError(
        "if no one and no other program ended it, the library did (an exit, a kill or a crash "
        "handler of its own): send this output to the library's vendor\n");
}

// Where the run was, as the guardian last saw it: the record's values, each read once, and the
// guardian's own tick when they last changed. A minidump the guardian wrote for the worker counts
// as a change: the worker waited meanwhile.
struct SeenStep {
    int32_t call;
    int32_t stage;
    uint32_t dumps;
    uint32_t since_ms;
};

SeenStep lookWhereTheRunIs(const SeenStep& last) {
    const SeenStep now = {g_run_record->library_call.load(), g_run_record->run_stage.load(),
                          platformRequestsServedForWorker(), last.since_ms};
    if (now.call == last.call && now.stage == last.stage && now.dumps == last.dumps) {
        return last;
    }
    SeenStep changed = now;
    changed.since_ms = platformTickMs();
    return changed;
}

// "during Start", "while waiting for frames", "between the library's calls": where the step the
// guardian saw is, from its checked values.
void writeWhere(const SeenStep& step) {
    const LibraryCall call = libraryCallRecorded(step.call);
    if (call != LibraryCall::none) {
        consoleWrite("during ");
        consoleWrite(libraryCallName(call));
        return;
    }
    if (step.stage > static_cast<int32_t>(RunStage::none) &&
        step.stage <= static_cast<int32_t>(RunStage::finishing)) {
        consoleWrite("while ");
        consoleWrite(runStageWords(static_cast<RunStage>(step.stage)));
        return;
    }
    consoleWrite(g_run_record->start_called.load() ? "between the library's calls"
                                                   : "before Start");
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

// The worker is ended by the guardian: it goes no further, and the guardian delivers what arrived.
// Should the worker have said its last word meanwhile, its own ending stands.
void endWorkerAndDeliver() {
    WorkerEnd end = {};
    platformEndWorker(static_cast<uint32_t>(kLibraryCallStuckStatus));
    while (!platformAwaitWorker(kGuardianPollMs, &end)) {
    }
    takeTheRecordOver();
    deliverSpilledLines();
    if (lastWordOut()) {
        putUserStreamsBack();
        platformEndAsWorkerEnded(end);
    }
    prepareToSpeak();
    takeOverFrameCount();
    platformRemoveUnfinishedFile();
    deliverWhatTheRunOwed(platformTickMs(), frameStoreWaitLimitMs());
}

// A step of the run, or the whole run, outlived the guardian's own limit for it: the worker is
// stopped, blocked (on a full standard error, say) or never reports. Ended as a hung call is.
[[noreturn]] void endOverdueRun(const SeenStep& step, const char* stopped, uint32_t waited_ms,
                                bool whole_run) {
    endWorkerAndDeliver();
    consoleBeginErrorLine();
    if (whole_run) {
        consoleWriteFormatted(
            "the run's process has not finished the run after %u s, all its steps' limits "
            "together, ",
            wholeSeconds(waited_ms));
    } else if (stopped != nullptr) {
        consoleWriteFormatted("the run's process %s ", stopped);
    } else {
        consoleWrite("the run's process went no further ");
    }
    writeWhere(step);
    if (!whole_run) {
        consoleWriteFormatted(stopped != nullptr ? " and stayed so for %u s" : " for %u s",
                              wholeSeconds(waited_ms));
    }
    consoleWriteFormatted(
        ", with %d frames received: the harness ended it; the run ends here, with status %d",
        static_cast<int>(g_frame_count.load()), kLibraryCallStuckStatus);
    consoleEndLine();
    platformEndProcessNow(kLibraryCallStuckStatus);
}

[[noreturn]] void endAsInterrupted(bool known, int32_t code) {
    putUserStreamsBack();
    if (known) {
        platformEndAsInterruptedBy(code);
    }
    platformEndProcessNow(kLibraryCallStuckStatus);
}

// The interruption passed on did not end the run in time, or a second one came: the guardian ends
// the run itself, told as the user's interruption and ending as it ends a process.
[[noreturn]] void endRunForInterruption(const SeenStep& step, const char* stopped, bool second,
                                        uint32_t waited_ms) {
    const int32_t code = platformInterruptionPassedOnCode();
    char name[64];
    char ending[96];
    platformDescribeInterruption(code, name, sizeof name, ending, sizeof ending);
    // No interruption the guardian knows (its flag in memory the worker can reach, overwritten):
    // ended as a hung run is.
    const bool known = name[0] != '\0';
    if (!known) {
        std::snprintf(name, sizeof name, "an interruption");
        std::snprintf(ending, sizeof ending, "with status %d", kLibraryCallStuckStatus);
    }
    if (lastWordOut()) {
        platformEndWorker(static_cast<uint32_t>(kLibraryCallStuckStatus));
        endAsInterrupted(known, code);  // the worker's line is out: nothing more to say
    }
    endWorkerAndDeliver();
    consoleBeginErrorLine();
    consoleWriteFormatted("interrupted by %s%s ", name, second ? " again" : "");
    writeWhere(step);
    consoleWriteFormatted(", with %d frames received", static_cast<int>(g_frame_count.load()));
    if (!second && stopped != nullptr) {
        consoleWriteFormatted(", and the run's process %s", stopped);
    } else if (!second) {
        consoleWriteFormatted(", and the run's process had not ended the run after %u s",
                              wholeSeconds(waited_ms));
    }
    consoleWriteFormatted(": the run ends here, %s", ending);
    consoleEndLine();
    endAsInterrupted(known, code);
}

int guardTheRun() {
    // A full pipe nobody reads never holds the guardian's own lines.
    consoleBoundThisThread(kWatchdogConsoleLimitMs);
    platformPassInterruptionsOn();
    const uint32_t began_ms = platformTickMs();
    WorkerEnd end = {};
    SeenStep step = lookWhereTheRunIs({0, 0, 0, began_ms});
    bool interruption_seen = false;
    uint32_t interruption_ms = 0;
    bool done_seen = false;
    uint32_t done_seen_ms = 0;
    while (!platformAwaitWorker(kGuardianPollMs, &end)) {
        char stopped_words[64];
        const char* stopped =
            platformWorkerStopped(stopped_words, sizeof stopped_words) ? stopped_words : nullptr;
        step = lookWhereTheRunIs(step);
        if (platformSecondInterruption()) {
            endRunForInterruption(step, stopped, true, 0);
        }
        if (platformInterruptionPassedOn() && !interruption_seen) {
            interruption_seen = true;
            interruption_ms = platformTickMs();
        }
        // A stopped worker cannot end the run it was asked to end: the guardian does, at once.
        const uint32_t interrupted_ms = interruption_seen ? elapsedSince(interruption_ms) : 0;
        if (interruption_seen && (stopped != nullptr || interrupted_ms >= workerEndingLimitMs())) {
            endRunForInterruption(step, stopped, false, interrupted_ms);
        }
        if (!done_seen && g_run_record->done_out.load()) {
            done_seen = true;
            done_seen_ms = platformTickMs();
        }
        if (done_seen &&
            elapsedSince(done_seen_ms) >= teardownLimitMs() + platformTeardownMarginMs()) {
            endHungTeardown();
        }
        const uint32_t step_ms = elapsedSince(step.since_ms);
        const uint32_t run_ms = elapsedSince(began_ms);
        const bool step_overdue =
            !done_seen && step_ms >= guardianStepLimitMs(step.call, step.stage, stopped != nullptr);
        const bool run_overdue = run_ms >= guardianRunLimitMs();
        // Past a limit after an interruption, the run ends as the user asked.
        if ((step_overdue || run_overdue) && interruption_seen) {
            endRunForInterruption(step, stopped, false, interrupted_ms);
        }
        if (step_overdue || run_overdue) {
            endOverdueRun(step, stopped, step_overdue ? step_ms : run_ms, !step_overdue);
        }
    }
    if (platformSecondInterruption()) {
        // The worker ended meanwhile, by the second one too, or by the first: told as the user's.
        endRunForInterruption(lookWhereTheRunIs(step), nullptr, true, 0);
    }
    takeTheRecordOver();
    const bool output_whole = deliverSpilledLines();
    if (lastWordOut()) {
        putUserStreamsBack();
        uint32_t done_ms = 0;
        if (!output_whole && !end.by_signal && end.code == 0 && doneOut(&done_ms)) {
            consolePrintError(
                "lines of standard output were lost, done perhaps among them: the run ends "
                "with status %d, not 0\n",
                kLibraryCallStuckStatus);
            platformEndProcessNow(kLibraryCallStuckStatus);
        }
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
    platformNoteUserStreams();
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
