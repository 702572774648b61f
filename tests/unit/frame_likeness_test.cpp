// Whether two frames are alike and whether a frame is blank, on frames made by hand: the
// fingerprint a frame handler can afford, the count of stored frames that stopped changing, and
// the uniformity of the latest one.
#include "capture/frame_likeness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"

namespace {

using Frame = std::vector<uint8_t>;

// A camera's frame: every byte changes with `seed`, as a sensor's noise does.
Frame noisyFrame(uint32_t seed) {
    Frame frame(kFrameBytes);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : frame) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return frame;
}

Frame onePixelColour(uint8_t blue, uint8_t green, uint8_t red) {
    Frame frame(kFrameBytes);
    for (size_t at = 0; at < kFrameBytes; at += kFrameChannels) {
        frame[at] = blue;
        frame[at + 1] = green;
        frame[at + 2] = red;
    }
    return frame;
}

Frame withByte(Frame frame, size_t at, uint8_t value) {
    frame[at] = value;
    return frame;
}

struct LikenessCase {
    const char* name;
    Frame next;  // delivered after noisyFrame(1)
    bool changed;
};

const Frame kFirst = noisyFrame(1);
const LikenessCase kLikenessCases[] = {
    {"same_buffer_again", kFirst, false},
    {"next_noisy_frame", noisyFrame(2), true},
    {"one_sampled_byte_one_step_brighter",
     withByte(kFirst, fingerprintOffset(5) + 2,
              static_cast<uint8_t>(kFirst[fingerprintOffset(5) + 2] + 1)),
     true},
    {"the_last_sample_byte_changed",
     withByte(kFirst, fingerprintOffset(kFingerprintSamples - 1) + 3,
              static_cast<uint8_t>(~kFirst[fingerprintOffset(kFingerprintSamples - 1) + 3])),
     true},
    // A sample, never a second full copy: a change between the samples goes unseen.
    {"a_byte_between_samples",
     withByte(kFirst, fingerprintOffset(5) + 7,
              static_cast<uint8_t>(~kFirst[fingerprintOffset(5) + 7])),
     false},
};

void PrintTo(const LikenessCase& test, std::ostream* out) {
    *out << test.name;
}

class FingerprintTest : public testing::TestWithParam<LikenessCase> {};

TEST_P(FingerprintTest, TellsChangedFramesFromTheSameBuffer) {
    FrameFingerprint kept = {};
    replaceFingerprint(kFirst.data(), &kept);
    EXPECT_EQ(replaceFingerprint(GetParam().next.data(), &kept), GetParam().changed);
    // The next frame's fingerprint is kept now: the same frame once more has not changed.
    EXPECT_FALSE(replaceFingerprint(GetParam().next.data(), &kept));
}

INSTANTIATE_TEST_SUITE_P(Cases, FingerprintTest, testing::ValuesIn(kLikenessCases),
                         [](const testing::TestParamInfo<LikenessCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FingerprintSamples, SpreadOverTheWholeFrame) {
    // Each sample in a different row band and column band of the grid, so that none is wasted.
    for (int32_t index = 0; index < kFingerprintSamples; ++index) {
        const size_t pixel = fingerprintOffset(index) / kFrameChannels;
        EXPECT_EQ(static_cast<int32_t>(pixel % kFrameWidth) * kFingerprintColumns / kFrameWidth,
                  index % kFingerprintColumns);
        EXPECT_EQ(static_cast<int32_t>(pixel / kFrameWidth) * kFingerprintRows / kFrameHeight,
                  index / kFingerprintColumns);
    }
}

struct UniformCase {
    const char* name;
    Frame frame;
    bool uniform;
    std::vector<uint8_t> colour;  // when uniform
};

const UniformCase kUniformCases[] = {
    {"all_black", Frame(kFrameBytes, 0), true, {0, 0, 0}},
    {"one_grey_value", Frame(kFrameBytes, 0x80), true, {0x80, 0x80, 0x80}},
    // Uniform is one colour per pixel, not one value per byte.
    {"shutter_colour", onePixelColour(71, 0, 21), true, {71, 0, 21}},
    {"last_byte_differs", withByte(onePixelColour(71, 0, 21), kFrameBytes - 1, 22), false, {}},
    {"first_byte_differs", withByte(onePixelColour(71, 0, 21), 0, 70), false, {}},
    {"a_middle_pixel_differs", withByte(Frame(kFrameBytes, 9), kFrameBytes / 2 + 1, 10), false, {}},
    {"noise", noisyFrame(3), false, {}},
};

void PrintTo(const UniformCase& test, std::ostream* out) {
    *out << test.name;
}

class UniformTest : public testing::TestWithParam<UniformCase> {};

TEST_P(UniformTest, TellsAFrameOfOneColour) {
    uint8_t colour[kFrameChannels] = {1, 2, 3};
    ASSERT_EQ(frameIsUniform(GetParam().frame.data(), colour), GetParam().uniform);
    if (GetParam().uniform) {
        EXPECT_EQ(std::vector<uint8_t>(colour, colour + kFrameChannels), GetParam().colour);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UniformTest, testing::ValuesIn(kUniformCases),
                         [](const testing::TestParamInfo<UniformCase>& info) {
                             return std::string(info.param.name);
                         });

// What the frame handler keeps of the stored frames: how many in a row have not changed, and
// whether the latest is uniform. Frames of other geometries and null frames are not stored.
enum class Delivery { noisy, same_again, other_geometry, null_frame, grey };

struct StoredCase {
    const char* name;
    std::vector<Delivery> deliveries;
    int32_t unchanged;
    bool latest_uniform;
};

const StoredCase kStoredCases[] = {
    {"nothing_stored", {Delivery::other_geometry, Delivery::null_frame}, 0, false},
    {"one_frame", {Delivery::noisy}, 1, false},
    {"noise_never_repeats", {Delivery::noisy, Delivery::noisy, Delivery::noisy}, 1, false},
    {"buffer_delivered_again",
     {Delivery::noisy, Delivery::noisy, Delivery::same_again, Delivery::same_again},
     3,
     false},
    {"change_after_repeats_starts_over",
     {Delivery::noisy, Delivery::same_again, Delivery::same_again, Delivery::noisy},
     1,
     false},
    {"other_geometry_between_repeats_changes_nothing",
     {Delivery::noisy, Delivery::other_geometry, Delivery::same_again, Delivery::null_frame,
      Delivery::same_again},
     3,
     false},
    {"grey_frames", {Delivery::noisy, Delivery::grey, Delivery::grey}, 2, true},
};

void PrintTo(const StoredCase& test, std::ostream* out) {
    *out << test.name;
}

class StoredFramesTest : public testing::TestWithParam<StoredCase> {
protected:
    void SetUp() override {
        resetFrameIntake(kLoggedFrames, 0);  // no frame lines
    }
    void TearDown() override {
        resetFrameIntake(0, 0);
    }
};

TEST_P(StoredFramesTest, CountsTheFramesThatStoppedChanging) {
    const Frame grey(kFrameBytes, 0x55);
    const uint8_t tiny[1] = {0};
    Frame latest;
    uint32_t seed = 10;
    for (Delivery delivery : GetParam().deliveries) {
        switch (delivery) {
            case Delivery::noisy:
                latest = noisyFrame(++seed);
                break;
            case Delivery::same_again:
                break;
            case Delivery::grey:
                latest = grey;
                break;
            case Delivery::other_geometry:
                onIR(tiny, 1, 1, 1);
                continue;
            case Delivery::null_frame:
                onIR(nullptr, kFrameWidth, kFrameHeight, kFrameChannels);
                continue;
        }
        onIR(latest.data(), kFrameWidth, kFrameHeight, kFrameChannels);
    }
    // Nothing holds the store here: the limit only guards against a hang.
    constexpr uint32_t kStoreWaitGuardMs = 60000;
    int32_t unchanged = -1;
    EXPECT_TRUE(unchangedStoredFrames(kStoreWaitGuardMs, &unchanged));
    EXPECT_EQ(unchanged, GetParam().unchanged);
    uint8_t colour[kFrameChannels];
    bool uniform = !GetParam().latest_uniform;
    EXPECT_TRUE(latestFrameUniform(kStoreWaitGuardMs, colour, &uniform));
    EXPECT_EQ(uniform, GetParam().latest_uniform);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredFramesTest, testing::ValuesIn(kStoredCases),
                         [](const testing::TestParamInfo<StoredCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
