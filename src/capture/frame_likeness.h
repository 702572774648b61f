// Whether two frames are alike and whether a frame is blank, told cheaply enough for the frame
// handler: a fingerprint is a sample of a few dozen bytes spread over the frame, never a copy.
#pragma once

#include <cstdint>
#include <cstring>

#include "capture/frame_geometry.h"

// A 4 x 4 grid of pixels, each in the middle of its cell, and four bytes read at each: the
// pixel's three and the first of the next. A camera's noise changes such a sample in every
// frame; a buffer delivered again and again never does.
constexpr int32_t kFingerprintColumns = 4;
constexpr int32_t kFingerprintRows = 4;
constexpr int32_t kFingerprintSamples = kFingerprintColumns * kFingerprintRows;

struct FrameFingerprint {
    uint32_t samples[kFingerprintSamples];
};

// The byte at which sample `index` is read.
constexpr size_t fingerprintOffset(int32_t index) {
    const int32_t column =
        (2 * (index % kFingerprintColumns) + 1) * kFrameWidth / (2 * kFingerprintColumns);
    const int32_t row =
        (2 * (index / kFingerprintColumns) + 1) * kFrameHeight / (2 * kFingerprintRows);
    return static_cast<size_t>(row * kFrameWidth + column) * kFrameChannels;
}
static_assert(fingerprintOffset(kFingerprintSamples - 1) + sizeof(uint32_t) <= kFrameBytes,
              "every sample lies inside the frame");

// Takes `frame`'s fingerprint (`frame` holds kFrameBytes) in place of `kept`, in one pass;
// returns whether it differs from the one kept before.
inline bool replaceFingerprint(const uint8_t* frame, FrameFingerprint* kept) {
    uint32_t differences = 0;
    for (int32_t index = 0; index < kFingerprintSamples; ++index) {
        uint32_t sample;
        std::memcpy(&sample, frame + fingerprintOffset(index), sizeof sample);
        differences |= sample ^ kept->samples[index];
        kept->samples[index] = sample;
    }
    return differences != 0;
}

// Whether every pixel of `frame` (kFrameBytes) has the same colour; if so, `colour` receives its
// kFrameChannels bytes in the order delivered.
bool frameIsUniform(const uint8_t* frame, uint8_t* colour);
