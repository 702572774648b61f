// The frame handler's cost against its floor, one plain copy of a frame, in one run so that the
// ratio holds on a noisy machine. Timed on the wall clock: a handler that waits for a lock
// spends no processor time but still holds the camera's thread.
//
// Counters: frame_time is the time one frame takes on the thread that delivers it; fps counts
// the frames of all delivering threads together per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "capture/frame_intake.h"

namespace {

uint8_t g_source_frame[kFrameBytes];
uint8_t g_copy_destination[kFrameBytes];

void fillSourceFrame() {
    for (size_t i = 0; i < kFrameBytes; ++i) {
        g_source_frame[i] = static_cast<uint8_t>(i * 7 + 1);
    }
}

void setFrameCounters(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads |
                                       benchmark::Counter::kInvert);
}

// The floor: one copy of a frame into a buffer of the process.
void BM_PlainCopy(benchmark::State& state) {
    fillSourceFrame();
    for (auto _ : state) {
        // Both buffers escape, so the copy is made every time, as onIR's is.
        uint8_t* destination = g_copy_destination;
        const uint8_t* source = g_source_frame;
        benchmark::DoNotOptimize(destination);
        benchmark::DoNotOptimize(source);
        std::memcpy(destination, source, kFrameBytes);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}

// The handler after its ten logged frames, from one delivering thread and from two at once.
void BM_OnIR(benchmark::State& state) {
    if (state.thread_index() == 0) {
        fillSourceFrame();
        g_frame_count.store(kLoggedFrames);  // no log line: only the first ten are printed
    }
    for (auto _ : state) {
        onIR(g_source_frame, kFrameWidth, kFrameHeight, kFrameChannels);
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}

}  // namespace

BENCHMARK(BM_PlainCopy)->UseRealTime();
BENCHMARK(BM_OnIR)->ThreadRange(1, 2)->UseRealTime();

BENCHMARK_MAIN();
