// The wait for frames, on a virtual clock that moves only when the harness sleeps.
#include <gtest/gtest.h>

#include "capture/frame_intake.h"
#include "fake_clock.h"
#include "run_driver.h"

namespace {

int32_t g_frames_per_sleep = 0;

void deliverFramesDuringSleep() {
    g_frame_count.fetch_add(g_frames_per_sleep);
}

struct WaitCase {
    const char* name;
    uint32_t start_tick;
    int32_t frames_at_start;
    int32_t frames_per_sleep;
    uint32_t expected_sleeps;  // each one 100 virtual milliseconds of waiting
};

const WaitCase kWaitCases[] = {
    // Count already reached: no sleep at all.
    {"count_already_reached", 5000, 30, 0, 0},
    {"count_above_target", 5000, 31, 0, 0},
    // No frames: after 199 sleeps 19,900 ms have passed; after 200, the 20,000 of the limit.
    {"no_frames_time_limit", 5000, 0, 0, 200},
    // The same across the wrap of the 32-bit counter.
    {"no_frames_across_wrap", 0xFFFFFFFFu - 50u, 0, 0, 200},
    {"no_frames_starting_at_wrap", 0xFFFFFFFFu, 0, 0, 200},
    // Frames arrive: 3 per poll reach 30 after 10 sleeps; the count ends it before the clock.
    {"frames_reach_target", 0xFFFFFFF0u, 0, 3, 10},
    // 29 frames never reach 30: the clock ends it.
    {"one_frame_short", 100, 29, 0, 200},
};

class WaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTest, EndsOnCountOrTimeLimit) {
    const WaitCase& test_case = GetParam();
    resetFakeClock(test_case.start_tick);
    g_frame_count.store(test_case.frames_at_start);
    g_frames_per_sleep = test_case.frames_per_sleep;
    g_fake_after_sleep = deliverFramesDuringSleep;

    const uint32_t t0 = waitForFrames();

    EXPECT_EQ(t0, test_case.start_tick);
    EXPECT_EQ(g_fake_sleeps, test_case.expected_sleeps);
    EXPECT_EQ(static_cast<uint32_t>(g_fake_tick_ms - test_case.start_tick),
              test_case.expected_sleeps * kPollIntervalMs);
    g_frame_count.store(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             return std::string(info.param.name);
                         });

// The limit itself ends the wait: the clock reads 1 ms short of it after the first sleep, on it
// after the second, 1 ms past it after the third.
TEST(Wait, EndsFromTheLimitOn) {
    resetFakeClock(1000);
    g_frame_count.store(0);
    g_fake_after_sleep = [] { g_fake_tick_ms = 1000 + kWaitLimitMs - 2 + g_fake_sleeps; };

    waitForFrames();

    EXPECT_EQ(g_fake_sleeps, 2u);
}

}  // namespace
