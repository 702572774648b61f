// The lines after the report line, on the virtual clock: frames handed to onIR at known ticks
// around Start's call and return, then the report's exact words.
#include "results/frame_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "fake_clock.h"
#include "results/run_outcome.h"

namespace {

// Nothing holds the frame store here: the limit only guards against a hang.
constexpr uint32_t kStoreWaitGuardMs = 60000;

// Each event is one thing the test loop does at its step's tick: note Start's call or its return
// value, or hand onIR a frame of a given kind.
enum class Event {
    start_called,
    start_returned,        // 1
    start_returned_false,  // 0
    frame,                 // a frame unlike any before
    same_again,            // the buffer of the frame before, again
    grey,                  // every byte 0x40
    other_geometry,        // counted, never stored
    null_frame,            // neither
};

// Steps run in the order listed, not sorted by at_ms, so several may share a tick and their order
// among themselves still decides the report.
struct Step {
    uint32_t at_ms;
    Event event;
};

// expected is the whole text captured from standard error once the frames are in, every report
// line in order and each ending in a newline.
struct TimingCase {
    const char* name;
    std::vector<Step> steps;
    uint32_t report_ms;
    std::string expected;
};

// A good run's beginning: Start called at 1000 and returned at 1002.
std::vector<Step> started(std::vector<Step> frames) {
    std::vector<Step> steps = {{1000, Event::start_called}, {1002, Event::start_returned}};
    steps.insert(steps.end(), frames.begin(), frames.end());
    return steps;
}

// Makes `times` steps of one event, 40 ms apart from from_ms, the 25.0 frames a second the longer
// cases expect: repeated(Event::grey, 12, 1040) gives ticks 1040, 1080, and so on up to 1480.
std::vector<Step> repeated(Event event, int times, uint32_t from_ms) {
    std::vector<Step> steps;
    for (int i = 0; i < times; ++i) {
        steps.push_back({from_ms + 40u * static_cast<uint32_t>(i), event});
    }
    return steps;
}

// Joins two step lists, first then second, so a case reads as its frames in order; the copy taken
// of `first` is what grows and is returned.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The facts the run has come first, and only the causes they leave open follow.
const std::string kNoFrameCauses =
    "what that usually means, in the order to check it:\n"
    "the camera is not connected, or another program is using it\n";
// A camera that warms up slowly is among them whenever the library said capture started.
const std::string kSlowWarmUp =
    "the camera is still warming up: some take longer than the 20.0 s waited here before their "
    "first frame\n";
// Closes each of the three no-frame cases, after whatever causes those cases leave open.
const std::string kNoFrameAdvice =
    "connect the camera, close any other program that uses it, give a camera that warms up "
    "slowly a minute after it is switched on, and run again; if still no frame arrives, send "
    "this run to the library's vendor\n";
// Said only when onIR was never called at all; when null frames came, the report gives the count
// of calls without pixels instead.
const std::string kNeverCalled =
    "the frame handler was registered before Start was called, and the library never called "
    "it\n";
// Follows the stuck line. In ten_frames_alike_are_stuck the first frame and its nine repeats make
// 10 alike; nine_frames_alike_are_not has 2 changing frames, then 8 repeats, so only 9 alike
// counting the second, and no stuck line.
const std::string kStuckAdvice =
    "the camera may be delivering one buffer again and again\n"
    "reconnect the camera and run again; if the frames stay the same, send this run to the "
    "library's vendor\n";
// Follows the two blank lines, whether the blank frame came once or stayed the same for many
// frames.
const std::string kBlankAdvice =
    "uncover the lens, wait a few seconds for the camera to calibrate, and run again\n";

// The rate is the frame count less one over the span from first to last frame: good_run has 5
// frames from 1040 to 1280, so 4 / 0.240 s = 16.7 a second; the other-geometry case counts 3 at
// 1040, 1080 and 2080, so 2 / 1.040 s = 1.9. Ticks subtract as unsigned numbers, so in the wrap
// case the first frame at 0x10, after Start at 0xFFFFFFF0, is 0x20 = 32 ms later.
const TimingCase kTimingCases[] = {
    {"good_run",
     started({{1040, Event::frame},
              {1080, Event::frame},
              {1120, Event::frame},
              {1240, Event::frame},
              {1280, Event::frame}}),
     1300,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 5 came at 16.7 frames a second, from the first to the last\n"
     "the largest gap between two frames was 120 ms, between frames 3 and 4\n"},
    {"first_frame_during_start",
     {{1000, Event::start_called},
      {1005, Event::frame},
      {1010, Event::start_returned},
      {1045, Event::frame}},
     1100,
     "the first frame arrived 5 ms after Start was called, before Start returned\n"
     "frames 1 to 2 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"},
    // On the same tick as Start's call, yet counted before it: the count, not the clock, tells.
    {"first_frame_before_start_was_called",
     {{1000, Event::frame},
      {1000, Event::start_called},
      {1000, Event::start_returned},
      {1040, Event::frame}},
     1100,
     "the first frame arrived before Start was called\n"
     "frames 1 to 2 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"},
    {"frames_across_the_tick_wrap",
     {{0xFFFFFFF0u, Event::start_called},
      {0xFFFFFFF1u, Event::start_returned},
      {0x10, Event::frame},
      {0x60, Event::frame}},
     0x100,
     "the first frame arrived 32 ms after Start was called, after Start returned\n"
     "frames 1 to 2 came at 12.5 frames a second, from the first to the last\n"
     "the largest gap between two frames was 80 ms, between frames 1 and 2\n"},
    // Frames of another geometry take numbers and count in the timing; null frames do neither.
    {"other_geometries_count_null_frames_do_not",
     started({{1040, Event::other_geometry},
              {1060, Event::null_frame},
              {1080, Event::frame},
              {1500, Event::null_frame},
              {2080, Event::other_geometry}}),
     2100,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 3 came at 1.9 frames a second, from the first to the last\n"
     "the largest gap between two frames was 1000 ms, between frames 2 and 3\n"},
    {"one_frame_alone", started({{1500, Event::frame}}), 21000,
     "the first frame arrived 500 ms after Start was called, after Start returned\n"
     "frame 1 came alone: no rate or gap to tell\n"},
    {"frames_within_one_tick",
     started({{1010, Event::frame}, {1010, Event::frame}, {1010, Event::frame}}), 1100,
     "the first frame arrived 10 ms after Start was called, after Start returned\n"
     "frames 1 to 3 all came within one tick of the clock: too close together to tell a rate or "
     "a gap\n"},
    {"no_frame", started({}), 21000,
     "not one frame arrived in the 20.0 s after Start was called\n"
     "Start returned 1: the library said capture started\n" +
         kNeverCalled + kNoFrameCauses + kSlowWarmUp +
         "the library streams only after a call the harness does not make (a trigger, a mode)\n" +
         kNoFrameAdvice},
    {"no_frame_start_false",
     {{1000, Event::start_called}, {1002, Event::start_returned_false}},
     21000,
     "not one frame arrived in the 20.0 s after Start was called\n"
     "Start returned 0: the library did not start capture\n" +
         kNeverCalled + kNoFrameCauses + "the camera's driver is missing\n" + kNoFrameAdvice},
    {"null_frames_only", started({{1040, Event::null_frame}, {1080, Event::null_frame}}), 21000,
     "not one frame arrived in the 20.0 s after Start was called\n"
     "Start returned 1: the library said capture started\n"
     "the library called the frame handler 2 times, always without pixels (a null pointer)\n" +
         kNoFrameCauses + kSlowWarmUp +
         "the camera is connected but sends no image (still starting up)\n" + kNoFrameAdvice},
    {"ten_frames_alike_are_stuck",
     started(repeated(Event::frame, 1, 1040) + repeated(Event::same_again, 9, 1080)), 2000,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 10 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"
     "the last 10 frames stored were identical\n" +
         kStuckAdvice},
    {"nine_frames_alike_are_not",
     started(repeated(Event::frame, 2, 1040) + repeated(Event::same_again, 8, 1120)), 2000,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 10 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"},
    {"changing_again_is_not_stuck",
     started(repeated(Event::frame, 1, 1040) + repeated(Event::same_again, 12, 1080) +
             repeated(Event::frame, 1, 1560)),
     2000,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 14 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"},
    // Blank frames stay the same too: told as blank, not stuck.
    {"blank_not_stuck", started(repeated(Event::grey, 12, 1040)), 2000,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 12 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"
     "the latest frame is blank: every pixel is 64,64,64, in the order the frame lines give a "
     "pixel\n"
     "the camera may be covered, pausing to calibrate (its shutter closed), or not streaming "
     "images\n" +
         kBlankAdvice},
    {"blank_once_after_changing_frames",
     started(repeated(Event::frame, 3, 1040) + repeated(Event::grey, 1, 1160)), 2000,
     "the first frame arrived 40 ms after Start was called, after Start returned\n"
     "frames 1 to 4 came at 25.0 frames a second, from the first to the last\n"
     "the largest gap between two frames was 40 ms, between frames 1 and 2\n"
     "the latest frame is blank: every pixel is 64,64,64, in the order the frame lines give a "
     "pixel\n"
     "the camera may be covered, pausing to calibrate (its shutter closed), or not streaming "
     "images\n" +
         kBlankAdvice},
};

// Lets gtest print a case by its name alone, not its bytes, in failure messages.
void PrintTo(const TimingCase& test, std::ostream* out) {
    *out << test.name;
}

// Run outcome and frame intake are global, so each test starts and ends with both cleared; each
// step sets the clock, which goes back to 0 only at the end.
class FrameTimingTest : public testing::TestWithParam<TimingCase> {
protected:
    void SetUp() override {
        resetRunOutcome();
        // The first argument is 0 here, not the kLoggedFrames used elsewhere for no frame lines,
        // so frame lines may come; beginCapture(1) takes them in while the frames go in.
        resetFrameIntake(0, 0);
    }
    void TearDown() override {
        resetRunOutcome();
        resetFrameIntake(0, 0);
        resetFakeClock(0);
    }
};

TEST_P(FrameTimingTest, TellsTheFramesAsAStreamingToolDoes) {
    // One buffer for every Event::frame and Event::same_again: same_again hands onIR the very
    // bytes of the frame before, so the fingerprint sees no change.
    std::vector<uint8_t> frame(kFrameBytes);
    // Every byte 0x40, which the blank cases report as 64,64,64.
    const std::vector<uint8_t> grey(kFrameBytes, 0x40);
    // One byte given as a 1 x 1 frame of 1 channel, a geometry unlike the frames the store keeps.
    const uint8_t tiny[1] = {0};
    // Bumped after each new frame, so byte `at` is at * 7 + next_value and every byte differs by
    // one from the same byte of the frame before.
    uint8_t next_value = 0;
    beginCapture(1);  // the frame lines
    for (const Step& step : GetParam().steps) {
        // The virtual clock is set to the step's tick before the event, so a frame is timed at
        // at_ms; ticks may go down from one step to the next, as across the wrap.
        resetFakeClock(step.at_ms);
        switch (step.event) {
            case Event::start_called:
                // The tick of Start's call is passed in; its order against the onIR calls, not the
                // tick, is what the before-Start case checks.
                noteStartCalled(step.at_ms);
                break;
            case Event::start_returned:
                // 1 is a successful Start; the report quotes it back, as in "Start returned 1".
                noteStartReturned(1);
                break;
            case Event::start_returned_false:
                noteStartReturned(0);
                break;
            case Event::frame:
                for (size_t at = 0; at < kFrameBytes; ++at) {
                    frame[at] = static_cast<uint8_t>(at * 7 + next_value);
                }
                ++next_value;
                // The full frame geometry, so this frame is counted, timed and stored.
                onIR(frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);
                break;
            case Event::same_again:
                onIR(frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);
                break;
            case Event::grey:
                onIR(grey.data(), kFrameWidth, kFrameHeight, kFrameChannels);
                break;
            case Event::other_geometry:
                onIR(tiny, 1, 1, 1);
                break;
            case Event::null_frame:
                // Neither counted nor timed; when only these come, null_frames_only gets the
                // number of calls without pixels instead of kNeverCalled.
                onIR(nullptr, kFrameWidth, kFrameHeight, kFrameChannels);
                break;
        }
    }
    // The frame lines captured since beginCapture(1) are dropped: only the report that follows is
    // compared.
    endCapture();
    // Stream 2 is standard error, where the report is written.
    beginCapture(2);
    // report_ms is the tick the report is made at: the no-frame cases ask at 21000, 20.0 s after
    // Start was called at 1000.
    EXPECT_TRUE(reportFrameTiming(GetParam().report_ms, kStoreWaitGuardMs));
    EXPECT_EQ(endCapture(), GetParam().expected);
}

// Names each instance after its case, so a failure reads as
// Cases/FrameTimingTest.TellsTheFramesAsAStreamingToolDoes/good_run.
INSTANTIATE_TEST_SUITE_P(Cases, FrameTimingTest, testing::ValuesIn(kTimingCases),
                         [](const testing::TestParamInfo<TimingCase>& info) {
                             return std::string(info.param.name);
                         });

// Before Start is called the run owes no such lines.
TEST(FrameTimingBeforeStart, SaysNothing) {
    // A plain TEST has no SetUp, so the shared state is cleared by hand: no Start noted and no
    // frame counted.
    resetRunOutcome();
    resetFrameIntake(0, 0);
    beginCapture(2);
    // The call still succeeds when it has nothing to say, so an empty report is not a failure to
    // report.
    EXPECT_TRUE(reportFrameTiming(5000, kStoreWaitGuardMs));
    EXPECT_EQ(endCapture(), "");
}

}  // namespace
