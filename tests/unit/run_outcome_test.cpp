// What a run ended early still delivers, decided by what the run recorded as delivered, never by
// the call it is stuck in: the report line once capture began, unless printed; the files, unless
// saved. Each row replays the facts of a run stuck at some point, in the driver's order or not.
#include "results/run_outcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "frame_store_holder.h"
#include "results/snapshot_files.h"

namespace {

constexpr uint32_t kStartCalledMs = 1000;
constexpr uint32_t kWaitBeganMs = 1500;
// How long the save waits for the frame store or another thread's save.
constexpr uint32_t kWaitLimitMs = 5000;

struct OwedCase {
    const char* name;
    bool start_called;
    bool wait_began;
    bool reported;
    bool saved;
    uint32_t ended_ms;
    std::string expected_stdout;
};

const OwedCase kOwedCases[] = {
    // The driver's own order.
    {"stuck_before_start", false, false, false, false, 40000, "saved official_render.bmp\n"},
    {"stuck_in_start", true, false, false, false, kStartCalledMs + 80000,
     "received 1 IR frames in 80.0s\nsaved official_render.bmp\n"},
    {"stuck_in_the_probe", true, true, true, false, 90000, "saved official_render.bmp\n"},
    {"stuck_in_stop", true, true, true, true, 90000, ""},
    // Other orders: what was delivered decides, not which call hangs.
    {"stuck_after_the_wait_before_the_report", true, true, false, false, kWaitBeganMs + 20500,
     "received 1 IR frames in 20.5s\nsaved official_render.bmp\n"},
    {"stuck_before_the_save_in_stop", true, true, true, false, 90000,
     "saved official_render.bmp\n"},
    {"stuck_after_the_save_in_another_call", true, true, true, true, 90000, ""},
};

void PrintTo(const OwedCase& test, std::ostream* out) {
    *out << test.name;
}

void removeSnapshotFiles() {
    std::remove(kBitmapFileName);
    std::remove(kRawFileName);
}

class RunOutcome : public testing::TestWithParam<OwedCase> {
protected:
    void SetUp() override {
        removeSnapshotFiles();
        resetRunOutcome();
        resetFrameIntake(0, 0);
        const std::vector<uint8_t> frame(kFrameBytes, 7);
        beginCapture(1);
        onIR(frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);
        endCapture();
    }
    void TearDown() override {
        removeSnapshotFiles();
        resetRunOutcome();
        resetFrameIntake(0, 0);
    }
};

TEST_P(RunOutcome, DeliversWhatTheRunStillOwesOnce) {
    const OwedCase& test = GetParam();
    beginCapture(1);
    if (test.start_called) {
        noteStartCalled(kStartCalledMs);
    }
    if (test.wait_began) {
        noteWaitBegan(kWaitBeganMs);
    }
    if (test.reported) {
        reportFramesReceived(kWaitBeganMs + 1200);
    }
    if (test.saved) {
        saveWhatArrived(kWaitLimitMs);
    }
    endCapture();

    beginCapture(1);
    deliverWhatIsOwed(test.ended_ms, kWaitLimitMs);
    const std::string owed = endCapture();
    beginCapture(1);
    deliverWhatIsOwed(test.ended_ms + 1000, kWaitLimitMs);
    const std::string owed_again = endCapture();

    EXPECT_EQ(owed, test.expected_stdout);
    EXPECT_EQ(owed_again, "");
    EXPECT_FALSE(runFinished());
}

INSTANTIATE_TEST_SUITE_P(Cases, RunOutcome, testing::ValuesIn(kOwedCases),
                         [](const testing::TestParamInfo<OwedCase>& info) {
                             return std::string(info.param.name);
                         });

// The report line counts from the wait once it began, across a wrap of the tick counter.
TEST(RunOutcomeReport, CountsFromTheWaitAcrossTheTickWrap) {
    resetRunOutcome();
    resetFrameIntake(30, 0);
    noteStartCalled(0xFFFFF000u);
    noteWaitBegan(0xFFFFFC18u);  // 1,000 ms before the wrap
    beginCapture(1);
    reportFramesReceived(1200);
    const std::string line = endCapture();
    resetRunOutcome();
    resetFrameIntake(0, 0);
    EXPECT_EQ(line, "received 30 IR frames in 2.2s\n");
}

// A library thread holds the frame store for good (a fault inside the frame handler that the
// library caught): the save gives up after its limit, writes nothing, and says why.
TEST(SaveWithTheFrameStoreHeld, SavesNothingAndSaysWhy) {
    removeSnapshotFiles();
    resetRunOutcome();
    resetFrameIntake(31, 0);
    holdFrameStoreElsewhere();
    beginCapture(2);
    const SaveResult result = saveWhatArrived(1000);
    const SaveResult again = saveWhatArrived(1000);
    const std::string errors = endCapture();
    releaseFrameStore();
    const bool bitmap_written = std::remove(kBitmapFileName) == 0;
    resetRunOutcome();
    resetFrameIntake(0, 0);

    EXPECT_EQ(result, SaveResult::frame_store_held);
    EXPECT_EQ(again, SaveResult::done);  // entered once: nothing more to do
    EXPECT_EQ(errors,
              "saving the files: a library thread has held the frame store for 1 s (likely a "
              "fault inside the frame handler that the library caught, or a thread stopped "
              "there); nothing is saved\n");
    EXPECT_FALSE(bitmap_written);
}

// How the run ends is claimed once: `done` only when no other ending came first.
TEST(RunEnding, TheFirstClaimDecides) {
    resetRunOutcome();
    resetFrameIntake(0, 0);
    EXPECT_TRUE(claimRunEnding(RunEnding::interrupted));
    EXPECT_FALSE(claimRunEnding(RunEnding::stuck));
    beginCapture(1);
    const bool finished = finishRun();
    const std::string output = endCapture();
    EXPECT_FALSE(finished);
    EXPECT_EQ(output, "");
    EXPECT_FALSE(runFinished());
    EXPECT_EQ(runEnding(), RunEnding::interrupted);

    resetRunOutcome();
    beginCapture(1);
    EXPECT_TRUE(finishRun());
    EXPECT_EQ(endCapture(), "done\n");
    EXPECT_TRUE(runFinished());
    EXPECT_FALSE(claimRunEnding(RunEnding::library_exit));
    resetRunOutcome();
}

}  // namespace
