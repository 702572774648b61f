// The watchdog over library calls, on the virtual clock: when a call is reported overdue, when
// the run is taken over from it, and what an exit by the library prints.
#include "library_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "crash/crash_report.h"
#include "fake_clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "results/run_outcome.h"
#include "vendor/library_call.h"

namespace {

struct Look {
    uint32_t after_ms;  // since the call began
    CallWatch expected;
};

struct WatchCase {
    const char* name;
    LibraryCall call;
    uint32_t start_tick;
    std::vector<Look> looks;
    std::string expected_stderr;
};

// What an overdue line is followed by, once capture began; and a given-up stage (a given-up
// call's advice follows the threads' lines, from the watchdog).
const std::string kKeepsWhatArrived =
    " s more, then ends the run with status 4, keeping what arrived (the count and the files); "
    "Ctrl+C ends it at once, keeping the same\n";
const std::string kHangAdvice =
    "reconnect the camera (or restart it, or the computer) and run again; if it hangs again, "
    "send this run to the library's vendor\n";

const WatchCase kWatchCases[] = {
    {"start_within_its_limit",
     LibraryCall::Start,
     1000,
     {{0, CallWatch::calm}, {19999, CallWatch::calm}},
     ""},
    // Overdue at 20 s, said once; taken over at 80 s, not a moment before.
    {"start_never_returns",
     LibraryCall::Start,
     1000,
     {{20000, CallWatch::overdue},
      {50000, CallWatch::overdue},
      {79999, CallWatch::overdue},
      {80000, CallWatch::given_up}},
     "Start() has not returned after 20 s; 7 frames received so far\n"
     "the harness waits 60" +
         kKeepsWhatArrived +
         "Start() has still not returned after 80 s, with 7 frames received: the run ends here, "
         "with status 4\n"},
    {"stop_never_returns_across_the_tick_wrap",
     LibraryCall::Stop,
     0xFFFFF000u,
     {{9999, CallWatch::calm},
      {10000, CallWatch::overdue},
      {39999, CallWatch::overdue},
      {40000, CallWatch::given_up}},
     "Stop() has not returned after 10 s; 7 frames received so far\n"
     "the harness waits 30" +
         kKeepsWhatArrived +
         "Stop() has still not returned after 40 s, with 7 frames received: the run ends here, "
         "with status 4\n"},
    // A configuration call has the shorter limit too; a look long after still takes it over.
    {"configuration_call_found_late",
     LibraryCall::SetEmissivity,
     5,
     {{400000, CallWatch::given_up}},
     "SetEmissivity() has still not returned after 40 s, with 7 frames received: the run ends "
     "here, with status 4\n"},
    // Before Start was called nothing is owed: the wait's end keeps nothing.
    {"configuration_call_overdue",
     LibraryCall::SetEmissivity,
     5,
     {{10000, CallWatch::overdue}},
     "SetEmissivity() has not returned after 10 s; 7 frames received so far\n"
     "the harness waits 30 s more, then ends the run with status 4; Ctrl+C ends it at once\n"},
    {"probe_overdue",
     LibraryCall::ReadTemperatureAtPoint,
     5,
     {{10000, CallWatch::overdue}},
     "ReadTemperatureAtPoint() has not returned after 10 s; 7 frames received so far\n"
     "the harness waits 30" +
         kKeepsWhatArrived},
};

class LibraryWatchTest : public ::testing::TestWithParam<WatchCase> {
protected:
    void SetUp() override {
        resetLibraryWatch();
        resetRunOutcome();
        noteCrashBeingReported(false);  // the crash report's own tests leave it set
        resetFrameIntake(7, 0);
    }
    void TearDown() override {
        // Cleared as no call returning could: after a take-over, leaving waits forever.
        resetLibraryCall();
        resetFrameIntake(0, 0);
        resetLibraryWatch();
        resetRunOutcome();
    }
};

TEST_P(LibraryWatchTest, ReportsOverdueCallsAndTakesOverStuckOnes) {
    const WatchCase& test_case = GetParam();
    resetFakeClock(test_case.start_tick);
    // The configuration calls come before Start; the others after it.
    if (test_case.call != LibraryCall::SetEmissivity) {
        noteStartCalled(test_case.start_tick);
    }
    enterLibraryCall(test_case.call, test_case.start_tick);
    beginCapture(2);
    std::vector<CallWatch> seen;
    LibraryCall call = LibraryCall::none;
    uint32_t started_ms = 0;
    for (const Look& look : test_case.looks) {
        g_fake_tick_ms = test_case.start_tick + look.after_ms;
        seen.push_back(lookAtLibraryCall(&call, &started_ms));
    }
    const std::string errors = endCapture();

    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], test_case.looks[i].expected) << "look " << i;
    }
    EXPECT_EQ(errors, test_case.expected_stderr);
    EXPECT_EQ(call, test_case.call);
    EXPECT_EQ(started_ms, test_case.start_tick);
    // A take-over leaves the call's name for reports of how the process ended.
    EXPECT_EQ(currentLibraryCall(), test_case.call);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryWatchTest, ::testing::ValuesIn(kWatchCases),
                         [](const ::testing::TestParamInfo<WatchCase>& info) {
                             return std::string(info.param.name);
                         });

// A crash report (and its minidump) may take long on a loaded machine: the call it interrupted
// is ending with the process, and the watchdog neither calls it overdue nor takes the run over.
TEST_F(LibraryWatchTest, StaysCalmWhileACrashIsReported) {
    resetFakeClock(1000);
    enterLibraryCall(LibraryCall::Start, 1000);
    noteCrashBeingReported(true);
    beginCapture(2);
    LibraryCall call = LibraryCall::none;
    uint32_t started_ms = 0;
    g_fake_tick_ms = 1000 + 20000;
    const CallWatch at_limit = lookAtLibraryCall(&call, &started_ms);
    g_fake_tick_ms = 1000 + 80000;
    const CallWatch past_grace = lookAtLibraryCall(&call, &started_ms);
    const std::string errors = endCapture();
    noteCrashBeingReported(false);

    EXPECT_EQ(at_limit, CallWatch::calm);
    EXPECT_EQ(past_grace, CallWatch::calm);
    EXPECT_EQ(errors, "");
}

// A call that returns in its grace is never taken over, nor a call already taken over twice.
TEST(LibraryCallTakeOver, EitherTheCallReturnsOrTheWatchdogTakesOver) {
    resetLibraryWatch();
    resetFakeClock(0);
    enterLibraryCall(LibraryCall::Stop, 0);
    g_fake_tick_ms = 15000;
    leaveLibraryCall();
    g_fake_tick_ms = 50000;
    LibraryCall call = LibraryCall::Stop;
    uint32_t started_ms = 0;
    beginCapture(2);
    EXPECT_EQ(lookAtLibraryCall(&call, &started_ms), CallWatch::calm);
    EXPECT_EQ(endCapture(), "");
    EXPECT_FALSE(takeOverLibraryCall(LibraryCall::Stop));

    enterLibraryCall(LibraryCall::Start, 0);
    EXPECT_FALSE(takeOverLibraryCall(LibraryCall::Stop));
    EXPECT_TRUE(takeOverLibraryCall(LibraryCall::Start));
    EXPECT_FALSE(takeOverLibraryCall(LibraryCall::Start));
    EXPECT_EQ(currentLibraryCall(), LibraryCall::Start);
    resetLibraryCall();
}

struct ExitCase {
    const char* name;
    LibraryCall call;
    int status;
    bool status_known;
    RunEnding claimed;  // how the run ended before the exit: finished is `done` printed
    std::string expected_stderr;
};

const std::string kExitAdvice =
    "ask the library's vendor why it ends the process (its documentation may tell what the "
    "status means)\n";

// The run's summary, last: no frame and no file here.
std::string exitSummary(const char* ending) {
    return std::string("summary: no frame received; no file saved; ") + ending + "\n";
}

const ExitCase kExitCases[] = {
    {"exit_in_start", LibraryCall::Start, 2, true, RunEnding::none,
     "the library ended the process with status 2 during Start\n" + kExitAdvice +
         exitSummary("ended by the library, status 2")},
    {"exit_zero_in_stop", LibraryCall::Stop, 0, true, RunEnding::none,
     "the library ended the process with status 0 during Stop\n" + kExitAdvice +
         exitSummary("ended by the library, status 0")},
    {"exit_from_a_library_thread_while_waiting", LibraryCall::none, 7, true, RunEnding::none,
     "the library ended the process with status 7 before the run finished\n" + kExitAdvice +
         exitSummary("ended by the library, status 7")},
    {"status_unknown", LibraryCall::Start, 0, false, RunEnding::none,
     "the library ended the process during Start (its exit status cannot be seen from here)\n" +
         kExitAdvice + exitSummary("ended by the library, its status not seen")},
    {"status_unknown_between_calls", LibraryCall::none, 0, false, RunEnding::none,
     "the library ended the process before the run finished (its exit status cannot be seen "
     "from here)\n" +
         kExitAdvice + exitSummary("ended by the library, its status not seen")},
    // After "done" the exit is the harness's own, or the library's teardown: nothing to say.
    {"after_done", LibraryCall::none, 0, true, RunEnding::finished, ""},
    {"after_done_status_unknown", LibraryCall::none, 0, false, RunEnding::finished, ""},
    // The harness's own exit when the library did not load, or lacks a required export.
    {"library_not_bound", LibraryCall::none, 1, true, RunEnding::unbound, ""},
};

class LibraryExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(LibraryExitTest, NamesTheCallTheLibraryEndedTheProcessIn) {
    const ExitCase& test_case = GetParam();
    resetLibraryWatch();
    resetRunOutcome();
    enterLibraryCall(test_case.call, 0);
    beginCapture(1);
    if (test_case.claimed == RunEnding::finished) {
        finishRun();
    } else if (test_case.claimed != RunEnding::none) {
        claimRunEnding(test_case.claimed);
    }
    endCapture();
    beginCapture(2);
    reportLibraryExit(test_case.status, test_case.status_known);
    const std::string errors = endCapture();
    resetLibraryCall();
    resetLibraryWatch();
    resetRunOutcome();
    resetFrameIntake(0, 0);

    EXPECT_EQ(errors, test_case.expected_stderr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryExitTest, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.name);
                         });

// The harness's own stages after the wait are watched as calls are, with their own limit; the
// wait ends by its own clock and is never given up.
struct StageCase {
    const char* name;
    RunStage stage;
    std::vector<Look> looks;
    std::string expected_stderr;
};

const StageCase kStageCases[] = {
    {"save_within_its_limit", RunStage::saving, {{9999, CallWatch::calm}}, ""},
    {"save_never_ends",
     RunStage::saving,
     {{10000, CallWatch::overdue}, {39999, CallWatch::overdue}, {40000, CallWatch::given_up}},
     "saving the files has not finished after 10 s; 7 frames received so far\n"
     "the harness waits 30" +
         kKeepsWhatArrived +
         "saving the files has still not finished after 40 s, with 7 frames received: the run "
         "ends here, with status 4\n"
         "check the disk the harness writes to (a network folder that does not answer, say) and "
         "run again\n"},
    {"report_overdue",
     RunStage::reporting,
     {{10000, CallWatch::overdue}},
     "reporting the frames received has not finished after 10 s; 7 frames received so far\n"
     "the harness waits 30" +
         kKeepsWhatArrived},
    {"finish_found_late",
     RunStage::finishing,
     {{400000, CallWatch::given_up}},
     "finishing the run has still not finished after 40 s, with 7 frames received: the run "
     "ends here, with status 4\n" +
         kHangAdvice},
    {"waiting_is_never_given_up", RunStage::waiting, {{400000, CallWatch::calm}}, ""},
};

class RunStageTable : public ::testing::TestWithParam<StageCase> {
protected:
    void SetUp() override {
        resetLibraryWatch();
        resetRunOutcome();
        resetFrameIntake(7, 0);
    }
    void TearDown() override {
        resetLibraryCall();
        resetFrameIntake(0, 0);
        resetLibraryWatch();
        resetRunOutcome();
    }
};

TEST_P(RunStageTable, ReportsOverdueStagesAndGivesUpStuckOnes) {
    const StageCase& test_case = GetParam();
    constexpr uint32_t kStartTick = 0xFFFFF000u;  // across the tick counter's wrap
    resetFakeClock(kStartTick);
    noteStartCalled(kStartTick);  // the stages come after Start
    enterRunStage(test_case.stage, kStartTick);
    beginCapture(2);
    std::vector<CallWatch> seen;
    RunStage stage = RunStage::none;
    uint32_t started_ms = 0;
    for (const Look& look : test_case.looks) {
        g_fake_tick_ms = kStartTick + look.after_ms;
        seen.push_back(lookAtRunStage(&stage, &started_ms));
    }
    const std::string errors = endCapture();

    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], test_case.looks[i].expected) << "look " << i;
    }
    EXPECT_EQ(errors, test_case.expected_stderr);
    EXPECT_EQ(stage, test_case.stage);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStageTable, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             return std::string(info.param.name);
                         });

// A stage given up while another ending is under way (an interruption) says nothing: that
// ending's words and status stand.
TEST(RunStageWatch, GivesUpNothingOnceAnotherEndingIsUnderWay) {
    resetLibraryWatch();
    resetRunOutcome();
    resetFakeClock(0);
    enterRunStage(RunStage::saving, 0);
    ASSERT_TRUE(claimRunEnding(RunEnding::interrupted));
    g_fake_tick_ms = 400000;
    RunStage stage = RunStage::none;
    uint32_t started_ms = 0;
    beginCapture(2);
    const CallWatch seen = lookAtRunStage(&stage, &started_ms);
    const std::string errors = endCapture();
    resetLibraryWatch();
    resetRunOutcome();
    EXPECT_EQ(seen, CallWatch::calm);
    EXPECT_EQ(errors, "");
}

// The library's exit in the middle of a save: the temporary file being written does not stay.
TEST(LibraryExitDuringASave, RemovesTheUnfinishedFile) {
    resetLibraryWatch();
    resetRunOutcome();
    resetFakeClock(0);
    platformPrepareProcess();
    const char temporary[] = "exit_test.0.partial";
    std::remove(temporary);
    bool name_taken = false;
    char reason[256] = "";
    const PlatformFile file = platformCreateNewFile(temporary, &name_taken, reason, sizeof reason);
    ASSERT_NE(file, kNoPlatformFile) << reason;
    beginCapture(2);
    reportLibraryExit(3, true);
    const std::string errors = endCapture();
    platformCloseFile(file, nullptr, 0);
    const bool left = std::remove(temporary) == 0;
    resetLibraryCall();
    resetLibraryWatch();
    resetRunOutcome();
    EXPECT_FALSE(left);
    EXPECT_EQ(errors, "the library ended the process with status 3 before the run finished\n" +
                          kExitAdvice + exitSummary("ended by the library, status 3"));
}

}  // namespace
