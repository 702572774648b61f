// The frame handler: counting, storing, logging, and never reading past a delivered frame.
#include "capture/frame_intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/run_record.h"
#include "capture_output.h"
#include "guarded_buffer.h"

namespace {

std::vector<uint8_t> frameOf(uint8_t first_blue, uint8_t first_green, uint8_t first_red,
                             uint8_t fill) {
    std::vector<uint8_t> frame(kFrameBytes, fill);
    frame[0] = first_blue;
    frame[1] = first_green;
    frame[2] = first_red;
    return frame;
}

// Nothing holds the store for long in these tests: the limit only guards against a hang.
constexpr uint32_t kStoreWaitGuardMs = 60000;

// The store's facts, and its frame into `frame` when one is stored.
FrameStoreCopy readStore(std::vector<uint8_t>* frame) {
    FrameStoreCopy copy = {};
    frame->assign(kFrameBytes, 0);
    EXPECT_TRUE(copyFrameStore(kStoreWaitGuardMs, frame->data(), &copy));
    return copy;
}

std::vector<uint8_t> storedFrame() {
    std::vector<uint8_t> frame;
    readStore(&frame);
    return frame;
}

bool frameStored() {
    std::vector<uint8_t> frame;
    return readStore(&frame).frame_stored;
}

class FrameIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFrameIntake(0, 0);
    }
};

struct Delivery {
    bool null_data;
    int32_t width, height, channels;
    uint8_t first_pixel[3];
};

struct IntakeCase {
    const char* name;
    int32_t count_before;
    std::vector<Delivery> deliveries;
    int32_t expected_count;
    std::string expected_output;
    bool expect_store_from_last;  // else the store stays all zero and no frame counts as stored
    int32_t expected_others;
    std::string expected_first_other;  // "WxHxC", or empty when none
};

int32_t otherCount() {
    std::vector<uint8_t> frame;
    return readStore(&frame).other_geometries;
}

std::string firstOther() {
    std::vector<uint8_t> frame;
    const FrameStoreCopy copy = readStore(&frame);
    if (copy.other_geometries == 0) {
        return "";
    }
    return std::to_string(copy.first_other_width) + "x" + std::to_string(copy.first_other_height) +
           "x" + std::to_string(copy.first_other_channels);
}

class FrameIntakeTableTest : public FrameIntakeTest,
                             public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(FrameIntakeTableTest, CountsStoresAndLogs) {
    const IntakeCase& test_case = GetParam();
    g_frame_count.store(test_case.count_before);
    std::vector<uint8_t> last_frame;
    beginCapture();
    for (const Delivery& delivery : test_case.deliveries) {
        size_t size = static_cast<size_t>(delivery.width > 0 ? delivery.width : 0) *
                      static_cast<size_t>(delivery.height > 0 ? delivery.height : 0) *
                      static_cast<size_t>(delivery.channels > 0 ? delivery.channels : 0);
        std::vector<uint8_t> frame = frameOf(delivery.first_pixel[0], delivery.first_pixel[1],
                                             delivery.first_pixel[2], 0x77);
        frame.resize(size > 3 ? size : 3);
        onIR(delivery.null_data ? nullptr : frame.data(), delivery.width, delivery.height,
             delivery.channels);
        last_frame = frame;
    }
    const std::string output = endCapture();

    EXPECT_EQ(output, test_case.expected_output);
    EXPECT_EQ(g_frame_count.load(), test_case.expected_count);
    EXPECT_EQ(frameStored(), test_case.expect_store_from_last);
    if (test_case.expect_store_from_last) {
        EXPECT_EQ(storedFrame(), last_frame);
    } else {
        EXPECT_EQ(storedFrame(), std::vector<uint8_t>(kFrameBytes, 0));
    }
    EXPECT_EQ(otherCount(), test_case.expected_others);
    EXPECT_EQ(firstOther(), test_case.expected_first_other);
}

const IntakeCase kIntakeCases[] = {
    {"null_frame_changes_nothing", 0, {{true, 160, 120, 3, {1, 2, 3}}}, 0, "", false, 0, ""},
    {"first_frame_logged_with_first_pixel",
     0,
     {{false, 160, 120, 3, {10, 20, 30}}},
     1,
     "  IR frame 1: first px RGB=10,20,30\n",
     true,
     0,
     ""},
    {"tenth_frame_logged",
     9,
     {{false, 160, 120, 3, {0, 128, 255}}},
     10,
     "  IR frame 10: first px RGB=0,128,255\n",
     true,
     0,
     ""},
    {"eleventh_frame_stored_not_logged",
     10,
     {{false, 160, 120, 3, {1, 2, 3}}},
     11,
     "",
     true,
     0,
     ""},
    {"large_first_frame_counted_then_next_is_frame_2",
     0,
     {{false, 320, 240, 3, {9, 9, 9}}, {false, 160, 120, 3, {4, 5, 6}}},
     2,
     "  IR frame 2: first px RGB=4,5,6\n",
     true,
     1,
     "320x240x3"},
    {"other_geometry_of_same_size_not_stored",
     0,
     {{false, 320, 60, 3, {7, 7, 7}}},
     1,
     "",
     false,
     1,
     "320x60x3"},
    {"only_other_geometries_first_one_recorded",
     0,
     {{false, 256, 192, 2, {7, 7, 7}},
      {false, 160, 120, 4, {7, 7, 7}},
      {false, 256, 192, 2, {7, 7, 7}}},
     3,
     "",
     false,
     3,
     "256x192x2"},
    {"null_between_frames_takes_no_number",
     0,
     {{false, 160, 120, 3, {1, 1, 1}},
      {true, 160, 120, 3, {0, 0, 0}},
      {false, 160, 120, 3, {2, 2, 2}}},
     2,
     "  IR frame 1: first px RGB=1,1,1\n  IR frame 2: first px RGB=2,2,2\n",
     true,
     0,
     ""},
    // A library that calls more often than an int32_t counts: the count stays at its largest,
    // never a negative frame number.
    {"count_stops_at_its_largest",
     2147483646,
     {{false, 160, 120, 3, {1, 1, 1}},
      {false, 160, 120, 3, {2, 2, 2}},
      {false, 160, 120, 3, {3, 3, 3}}},
     2147483647,
     "",
     true,
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameIntakeTableTest, ::testing::ValuesIn(kIntakeCases),
                         [](const ::testing::TestParamInfo<IntakeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FrameIntakeTest, OddGeometriesAreNeverReadPastTheirEnd) {
    // Each buffer ends at an inaccessible page; the handler must not touch a byte beyond it.
    uint8_t* small = guardedBuffer(10 * 10 * 3);
    std::memset(small, 0x11, 10 * 10 * 3);
    beginCapture();
    onIR(small, 10, 10, 3);
    onIR(small, -160, 120, 3);
    onIR(small, 160, -120, -3);
    onIR(small, 65536, 65536, 3);  // 2^32 * 3: 0 in 32-bit arithmetic
    onIR(small, 0x7fffffff, 0x7fffffff, 3);
    onIR(small, 160, 120, 0);
    const std::string output = endCapture();
    EXPECT_EQ(output, "");
    EXPECT_EQ(g_frame_count.load(), 6);
    EXPECT_EQ(storedFrame(), std::vector<uint8_t>(kFrameBytes, 0));
    EXPECT_EQ(otherCount(), 6);
    EXPECT_EQ(firstOther(), "10x10x3");
}

TEST_F(FrameIntakeTest, OtherGeometryCountStopsAtItsLargest) {
    uint8_t tiny[1] = {0};
    resetFrameIntake(0, 2147483646);
    for (int i = 0; i < 3; ++i) {
        onIR(tiny, 1, 1, 1);
    }
    EXPECT_EQ(otherCount(), 2147483647);
    EXPECT_EQ(g_frame_count.load(), 3);
}

TEST_F(FrameIntakeTest, ConcurrentDeliveryCountsEveryFrameAndLogsEachNumberOnce) {
    constexpr int kFramesPerThread = 20000;
    std::vector<uint8_t> frame = frameOf(1, 2, 3, 0);
    beginCapture();
    auto deliver = [&frame] {
        for (int i = 0; i < kFramesPerThread; ++i) {
            onIR(frame.data(), 160, 120, 3);
        }
    };
    std::thread first(deliver);
    std::thread second(deliver);
    first.join();
    second.join();
    const std::string output = endCapture();

    EXPECT_EQ(g_frame_count.load(), 2 * kFramesPerThread);
    std::set<int> numbers;
    size_t lines = 0;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "a line was cut: " << output;
        std::string line = output.substr(start, end - start);
        int number = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "  IR frame %d: first px RGB=1,2,3", &number), 1)
            << line;
        numbers.insert(number);
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(FrameIntakeTest, ManyDeliveringThreadsAndASnapshotterSeeOnlyWholeFrames) {
    // Uniform frames of changing value from several threads against snapshots taken one after
    // the other: a copy that mixes two frames is not uniform.
    constexpr int kThreads = 4;
    constexpr int kFramesPerThread = 3000;
    g_frame_count.store(kLoggedFrames);  // no log lines
    std::atomic<int> delivering{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &delivering] {
            std::vector<uint8_t> frame(kFrameBytes);
            for (int i = 0; i < kFramesPerThread; ++i) {
                std::memset(frame.data(), 1 + (t * kFramesPerThread + i) % 255, frame.size());
                onIR(frame.data(), 160, 120, 3);
            }
            --delivering;
        });
    }
    std::vector<uint8_t> copy(kFrameBytes);
    int mixed = 0;
    int copies = 0;
    while (delivering.load() > 0 || copies == 0) {
        readStore(&copy);
        ++copies;
        for (size_t b = 1; b < copy.size(); ++b) {
            if (copy[b] != copy[0]) {
                ++mixed;
                break;
            }
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(g_frame_count.load(), kLoggedFrames + kThreads * kFramesPerThread);
    // The store still holds a frame that was delivered, whole.
    readStore(&copy);
    EXPECT_NE(copy[0], 0);
    EXPECT_EQ(copy, std::vector<uint8_t>(kFrameBytes, copy[0]));
}

}  // namespace

// After the run's last line (a frame the library hands over at its teardown): counted and
// stored, never shown.
TEST_F(FrameIntakeTest, FramesAfterTheLastLineAreCountedAndStoredButNotShown) {
    const std::vector<uint8_t> before = frameOf(1, 2, 3, 0x11);
    const std::vector<uint8_t> after = frameOf(4, 5, 6, 0x22);
    beginCapture();
    onIR(before.data(), kFrameWidth, kFrameHeight, kFrameChannels);
    endFrameLines();
    onIR(after.data(), kFrameWidth, kFrameHeight, kFrameChannels);
    const std::string output = endCapture();

    EXPECT_EQ(output, "  IR frame 1: first px RGB=1,2,3\n");
    EXPECT_EQ(g_frame_count.load(), 2);
    EXPECT_EQ(storedFrame(), after);
}

// A process ended in the middle of a copy into the store (a kill, a fail-fast) leaves that
// buffer's sequence at 0, and the guardian saves the other one: each copy goes into the buffer
// that does not hold the latest frame, so the latest stays whole while the next is copied.
TEST_F(FrameIntakeTest, EachCopyKeepsTheLatestFrameWhole) {
    const std::vector<uint8_t> frames[] = {frameOf(1, 2, 3, 0x11), frameOf(4, 5, 6, 0x22),
                                           frameOf(7, 8, 9, 0x33)};
    beginCapture();  // their frame lines
    onIR(frames[0].data(), kFrameWidth, kFrameHeight, kFrameChannels);
    for (int next = 1; next < 3; ++next) {
        onIR(frames[next].data(), kFrameWidth, kFrameHeight, kFrameChannels);
        // The two buffers hold the frame before and this one, each whole, with its sequence.
        std::set<std::vector<uint8_t>> held;
        for (const StoredFrame& buffer : g_run_record->frames) {
            if (buffer.sequence.load() != 0) {
                held.insert(std::vector<uint8_t>(buffer.rgb, buffer.rgb + kFrameBytes));
            }
        }
        EXPECT_EQ(held, (std::set<std::vector<uint8_t>>{frames[next - 1], frames[next]}))
            << "after frame " << next + 1;
    }
    endCapture();
    EXPECT_EQ(storedFrame(), frames[2]);
}
