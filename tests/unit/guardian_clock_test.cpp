// The guardian's own clock, from the limits the harness ships with: each step's limit as the
// guardian measures it, whatever the run's record holds, and the whole run's limit.
#include "guardian_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "library_watch.h"
#include "platform/worker_process.h"
#include "vendor/library_call.h"

namespace {

constexpr int32_t kNone = 0;
constexpr int32_t kStart = static_cast<int32_t>(LibraryCall::Start);
constexpr int32_t kStop = static_cast<int32_t>(LibraryCall::Stop);
constexpr int32_t kLoad = static_cast<int32_t>(LibraryCall::load);
constexpr int32_t kWaiting = static_cast<int32_t>(RunStage::waiting);
constexpr int32_t kSaving = static_cast<int32_t>(RunStage::saving);
// The watchdog's mark on a call it took over (src/vendor/library_call.cpp).
constexpr int32_t kTakenOverMark = 0x10000;
// What the worker may take to end a run itself: the longer of a stuck stage's ending (4 x 10 s,
// then the frame store's 5 s) and a crash report's 60 s.
constexpr uint32_t kEnding = 60000;

struct StepCase {
    const char* name;
    int32_t call;
    int32_t stage;
    bool stopped;
    uint32_t expected_ms;
};

const StepCase kStepCases[] = {
    // Start and the load: 20 s, four times over; a stopped worker's watchdog cannot act, so the
    // guardian does not wait for it.
    {"start", kStart, kNone, false, 80000 + kEnding},
    {"start_stopped", kStart, kNone, true, 80000},
    {"load", kLoad, kNone, false, 80000 + kEnding},
    {"stop", kStop, kNone, false, 40000 + kEnding},
    // The call taken over by the worker's watchdog is still that call.
    {"stop_taken_over", kStop | kTakenOverMark, kNone, false, 40000 + kEnding},
    // The wait ends by the worker's own clock, after 20 s.
    {"waiting", kNone, kWaiting, false, 20000 + kEnding},
    {"waiting_stopped", kNone, kWaiting, true, 20000},
    {"saving", kNone, kSaving, false, 40000 + kEnding},
    // A call in progress decides, whatever the stage says.
    {"call_over_stage", kStart, kSaving, true, 80000},
    // The code between two calls (and before the load: a worker blocked on its first line).
    {"between_calls", kNone, kNone, false, 40000 + kEnding},
    // Values no call or stage has, as a library that overwrote the record leaves them: the
    // limit of the code between two calls, never a table read out of range.
    {"call_out_of_range", 0x40000000, kNone, false, 40000 + kEnding},
    {"call_negative", -7, kNone, true, 40000},
    {"call_past_the_load", kLoad + 1, kNone, false, 40000 + kEnding},
    {"stage_out_of_range", kNone, 0x40000000, false, 40000 + kEnding},
    {"stage_negative", kNone, -1, true, 40000},
};

class GuardianStepLimit : public ::testing::TestWithParam<StepCase> {};

TEST_P(GuardianStepLimit, IsTheStepsOwnThenTheWorkersEnding) {
    const StepCase& step = GetParam();
    EXPECT_EQ(guardianStepLimitMs(step.call, step.stage, step.stopped), step.expected_ms);
}

INSTANTIATE_TEST_SUITE_P(Steps, GuardianStepLimit, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GuardianClock, NoValueOfTheRecordMakesAStepLongerThanTheLongest) {
    const int32_t values[] = {INT32_MIN,
                              -1,
                              0,
                              1,
                              kStart,
                              kLoad,
                              kLoad + 1,
                              kTakenOverMark,
                              kTakenOverMark | kLoad,
                              0x40000000,
                              INT32_MAX};
    for (const int32_t call : values) {
        for (const int32_t stage : values) {
            EXPECT_LE(guardianStepLimitMs(call, stage, false), 80000 + kEnding)
                << "call " << call << ", stage " << stage;
        }
    }
}

TEST(GuardianClock, WholeRunIsEveryStepOnceAndOneEnding) {
    // The watchdog's start-up 10 s; the load and Start 80 s each, the nine other calls 40 s
    // each; the code between the calls 40 s, the wait 20 s, three stages 40 s each; the exit
    // after `done` 10 s and the platform's margin; one ending.
    const uint32_t expected_ms = 10000 + 2 * 80000 + 9 * 40000 + 40000 + 20000 + 3 * 40000 + 10000 +
                                 platformTeardownMarginMs() + kEnding;
    EXPECT_EQ(guardianRunLimitMs(), expected_ms);
}

}  // namespace
