// onIR's ratio to one plain copy of a frame, without Google Benchmark: for builds that have none,
// the mingw-w64 build run under Wine above all. A batch of copies, then one of onIR, again and
// again: each pair's ratio is taken within moments, so load from elsewhere that comes and goes
// falls on both alike. The medians of the batches, and the median of the pairs' ratios.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/frame_intake.h"

namespace {

constexpr int kBatches = 101;
constexpr int kFramesPerBatch = 20000;

uint8_t g_source_frame[kFrameBytes];
uint8_t g_copy_destination[kFrameBytes];

// Both buffers escape through volatile pointers, so the copy is made every time, as onIR's is.
uint8_t* volatile g_destination = g_copy_destination;
const uint8_t* volatile g_source = g_source_frame;

double nanosecondsPerFrame(void (*deliver)()) {
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerBatch; ++i) {
        deliver();
    }
    const auto ended = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(ended - began).count() / kFramesPerBatch;
}

void plainCopy() {
    std::memcpy(g_destination, g_source, kFrameBytes);
}

void handler() {
    onIR(g_source, kFrameWidth, kFrameHeight, kFrameChannels);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    for (size_t i = 0; i < kFrameBytes; ++i) {
        g_source_frame[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    resetFrameIntake(kLoggedFrames, 0);  // no frame line: only the first ten are printed
    std::vector<double> copies;
    std::vector<double> handled;
    std::vector<double> ratios;
    nanosecondsPerFrame(plainCopy);  // warm-up
    nanosecondsPerFrame(handler);
    for (int batch = 0; batch < kBatches; ++batch) {
        copies.push_back(nanosecondsPerFrame(plainCopy));
        handled.push_back(nanosecondsPerFrame(handler));
        ratios.push_back(handled.back() / copies.back());
    }
    const double ratio = median(ratios);
    std::printf("medians of %d batches of %d frames, interleaved\n", kBatches, kFramesPerBatch);
    std::printf("plain copy of 57,600 bytes  %7.0f ns/frame\n", median(copies));
    std::printf("onIR, one thread            %7.0f ns/frame\n", median(handled));
    std::printf("goal: onIR at most 1.05 x the copy (median of the pairs' ratios): %.3f, %s\n",
                ratio, ratio <= 1.05 ? "met" : "MISSED");
    return 0;
}
