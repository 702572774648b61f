// The run's last line on standard error, and the files of an earlier run it tells before it:
// frames handed to onIR at known ticks, files written for real in the start folder.
#include "results/run_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "crash/crash_report.h"
#include "fake_clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "results/run_outcome.h"
#include "results/snapshot_files.h"

namespace {

// A failure is recorded with EXPECT rather than ending the test, so callers still get a string
// back.
std::string startFolder() {
    char folder[kPlatformPathBytes];
    EXPECT_TRUE(platformStartFolderPath(folder, sizeof folder));
    return folder;
}

// A file counts as present only if it opens for reading.
bool exists(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

struct SummaryCase {
    const char* name;
    // Each tick is set on the fake clock before its onIR call, so the rates in the expected lines
    // come from these numbers.
    std::vector<uint32_t> frame_ms;  // a frame handed over at each tick
    bool save;                       // both files written
    SummaryEnding ending;
    int status;
    // When false, the wording carries no status, as in the interrupted and library_exit_unseen
    // rows.
    bool status_known;
    const char* interruption;
    // Used as the whole ending for in_words, and after the signal name for an interrupted run.
    const char* ending_words;
    std::string expected;  // "<folder>" stands for the start folder
};

void PrintTo(const SummaryCase& test, std::ostream* out) {
    *out << test.name;
}

// A rate is frames minus one over the span. 1000, 1040, 1080 is 2 frames in 80 ms, 25.0 a second;
// 1000 and 1100 is 1 in 100 ms, 10.0 a second. One frame, or frames all on one tick, give no rate.
const SummaryCase kSummaryCases[] = {
    {"good_run",
     {1000, 1040, 1080},
     true,
     SummaryEnding::done,
     0,
     true,
     nullptr,
     nullptr,
     "summary: 3 frames received at 25.0 frames a second; saved official_render.bmp and "
     "official_render.rgb in <folder>; done, status 0"},
    {"no_frame",
     {},
     false,
     SummaryEnding::done,
     0,
     true,
     nullptr,
     nullptr,
     "summary: no frame received; no file saved; done, status 0"},
    // One frame has no rate; neither have frames all on one tick.
    {"one_frame_given_up",
     {1000},
     true,
     SummaryEnding::given_up,
     4,
     true,
     nullptr,
     nullptr,
     "summary: 1 frame received; saved official_render.bmp and official_render.rgb in <folder>; "
     "given up by the harness, status 4"},
    {"teardown_hung_after_done",
     {1000, 1040},
     true,
     SummaryEnding::teardown_hung,
     4,
     true,
     nullptr,
     nullptr,
     "summary: 2 frames received at 25.0 frames a second; saved official_render.bmp and "
     "official_render.rgb in <folder>; done, but the library's clean-up at exit never returned, "
     "status 4"},
    {"frames_on_one_tick",
     {1000, 1000},
     false,
     SummaryEnding::given_up,
     4,
     true,
     nullptr,
     nullptr,
     "summary: 2 frames received; no file saved; given up by the harness, status 4"},
    {"interrupted",
     {1000, 1100},
     false,
     SummaryEnding::interrupted,
     0,
     false,
     "SIGINT",
     "as SIGINT ends a process (status 130 in a shell)",
     "summary: 2 frames received at 10.0 frames a second; no file saved; interrupted by SIGINT, "
     "as SIGINT ends a process (status 130 in a shell)"},
    {"library_exit",
     {},
     false,
     SummaryEnding::library_exit,
     3,
     true,
     nullptr,
     nullptr,
     "summary: no frame received; no file saved; ended by the library, status 3"},
    {"in_the_guardians_words",
     {1000, 1040},
     false,
     SummaryEnding::in_words,
     137,
     true,
     nullptr,
     "the run's process was killed by SIGKILL, status 137",
     "summary: 2 frames received at 25.0 frames a second; no file saved; the run's process was "
     "killed by SIGKILL, status 137"},
    {"library_exit_unseen",
     {},
     false,
     SummaryEnding::library_exit,
     0,
     false,
     nullptr,
     nullptr,
     "summary: no frame received; no file saved; ended by the library, its status not seen"},
};

class RunSummaryTest : public testing::TestWithParam<SummaryCase> {
protected:
    // Each case starts from an empty outcome and intake, so its counts and saved files come only
    // from its own row.
    void SetUp() override {
        platformPrepareProcess();
        resetRunOutcome();
        resetFrameIntake(0, 0);
    }
    void TearDown() override {
        std::remove(kBitmapFileName);
        std::remove(kRawFileName);
        resetRunOutcome();
        resetFrameIntake(0, 0);
        // The fake clock goes back to zero so later tests do not inherit the last frame's tick.
        resetFakeClock(0);
    }
};

TEST_P(RunSummaryTest, SumsTheRunUpInOneLine) {
    const SummaryCase& test = GetParam();
    std::vector<uint8_t> frame(kFrameBytes, 0x20);
    beginCapture(1);  // the frame lines and the saved line
    for (uint32_t at_ms : test.frame_ms) {
        resetFakeClock(at_ms);
        // Puts the tick's low byte in the first pixel, so frames handed over at different ticks
        // differ.
        frame[0] = static_cast<uint8_t>(at_ms);
        onIR(frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);
    }
    if (test.save) {
        // Saves the last frame handed over, and the summary then names both files as saved.
        EXPECT_TRUE(saveSnapshotFiles(frame.data()));
    }
    endCapture();
    char line[4096];
    formatRunSummary(line, sizeof line, test.ending, test.status, test.status_known,
                     test.interruption, test.ending_words);
    std::string expected = test.expected;
    const size_t folder_at = expected.find("<folder>");
    if (folder_at != std::string::npos) {
        // Eight is the length of the placeholder, which is replaced by the real start folder.
        expected.replace(folder_at, 8, startFolder());
    }
    EXPECT_EQ(line, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunSummaryTest, testing::ValuesIn(kSummaryCases),
                         [](const testing::TestParamInfo<SummaryCase>& info) {
                             return std::string(info.param.name);
                         });

// A line too short for the whole summary is cut, never overrun.
TEST(RunSummaryCut, FitsTheLineGiven) {
    // Reset so the summary would begin with no frame received.
    resetRunOutcome();
    resetFrameIntake(0, 0);
    char line[16];
    std::memset(line, 'x', sizeof line);
    // A size of 12 allows 11 characters and a NUL. "summary: no" is exactly 11, and byte 12 must
    // stay 'x'.
    formatRunSummary(line, 12, SummaryEnding::done, 0, true, nullptr, nullptr);
    EXPECT_EQ(std::string(line), "summary: no");
    EXPECT_EQ(line[12], 'x');
}

// Files of the snapshot's names and a crash dump that this run did not write are told as an
// earlier run's, and kept; one this run wrote is not told.
TEST(EarlierFiles, ToldAndKept) {
    platformPrepareProcess();
    // The test is skipped here because it removes all three names at its end and would destroy
    // files it did not create.
    if (exists(kBitmapFileName) || exists(kRawFileName) || exists(kCrashDumpName)) {
        GTEST_SKIP() << "the start folder holds files of the harness's names already";
    }
    resetRunOutcome();
    // Only the bitmap and the dump are planted; the raw file is absent, so it is not told.
    for (const char* name : {kBitmapFileName, kCrashDumpName}) {
        std::FILE* file = std::fopen(name, "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_GE(std::fputs("an earlier run's", file), 0);
        ASSERT_EQ(std::fclose(file), 0);
    }
    beginCapture(2);
    tellEarlierFiles();
    const std::string before_save = endCapture();

    std::vector<uint8_t> frame(kFrameBytes, 0x30);
    beginCapture(1);
    // Overwrites the planted bitmap, which then counts as this run's and drops out of the second
    // telling.
    saveSnapshotFiles(frame.data());
    endCapture();
    beginCapture(2);
    tellEarlierFiles();
    const std::string after_save = endCapture();

    // Checked before clean-up: telling leaves the earlier dump where it was.
    const bool dump_kept = exists(kCrashDumpName);
    std::remove(kBitmapFileName);
    std::remove(kRawFileName);
    std::remove(kCrashDumpName);
    resetRunOutcome();

    const std::string folder = startFolder();
    const std::string dump_line =
        std::string(kCrashDumpName) + " in " + folder +
        " is an earlier run's, kept as it was: this run wrote no minidump\n";
    // Earlier files are told bitmap first and dump second, each with its own reason.
    EXPECT_EQ(before_save, std::string(kBitmapFileName) + " in " + folder +
                               " is an earlier run's, kept as it was: this run did not write "
                               "it\n" +
                               dump_line);
    // Only the dump is still an earlier run's, since this run wrote no minidump.
    EXPECT_EQ(after_save, dump_line);
    EXPECT_TRUE(dump_kept);
}

}  // namespace
