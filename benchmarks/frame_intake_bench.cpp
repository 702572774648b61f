// The frame handler's cost against its floor, one plain copy of a frame, all in one run so that
// the ratios hold on a noisy machine. Every case is timed on the wall clock: a handler that
// waits for a lock spends no processor time but still keeps the camera's thread.
//
// Counters: frame_time is the time one frame takes on the thread that delivers it; fps counts the
// frames of all delivering threads together per second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "capture/frame_intake.h"

namespace {

uint8_t g_source_frame[kFrameBytes];
uint8_t g_copy_destination[kFrameBytes];
uint8_t g_snapshot_destination[kFrameBytes];

void fillSourceFrame() {
    for (size_t i = 0; i < kFrameBytes; ++i) {
        g_source_frame[i] = static_cast<uint8_t>(i * 7 + 1);
    }
}

void setFrameCounters(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Frames per second on one thread, inverted: seconds per frame.
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads |
                                       benchmark::Counter::kInvert);
}

// No log line: the first kLoggedFrames frames are printed, later ones are not.
void skipLoggedFrames(benchmark::State& state) {
    if (state.thread_index() == 0) {
        g_frame_count.store(kLoggedFrames);
    }
}

void deliverFrame() {
    onIR(g_source_frame, kFrameWidth, kFrameHeight, kFrameChannels);
}

// 1. The floor: one copy of a frame into a buffer of the process.
void BM_1_PlainCopy(benchmark::State& state) {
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

// 2. The handler alone, after the logged frames.
void BM_2_OnIR(benchmark::State& state) {
    fillSourceFrame();
    skipLoggedFrames(state);
    for (auto _ : state) {
        deliverFrame();
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}

// 3. The handler while another thread takes snapshot copies of the store without pause.
void BM_3_OnIRWhileSnapshotting(benchmark::State& state) {
    fillSourceFrame();
    skipLoggedFrames(state);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> snapshots{0};
    std::thread snapshotter([&stop, &snapshots] {
        while (!stop.load(std::memory_order_relaxed)) {
            copyLatestFrame(g_snapshot_destination);
            benchmark::ClobberMemory();
            snapshots.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (auto _ : state) {
        deliverFrame();
        benchmark::ClobberMemory();
    }
    stop.store(true);
    snapshotter.join();
    setFrameCounters(state);
    state.counters["snapshots_per_s"] =
        benchmark::Counter(static_cast<double>(snapshots.load()), benchmark::Counter::kIsRate);
}

// 4. The handler called from two threads at once.
void BM_4_OnIRTwoThreads(benchmark::State& state) {
    if (state.thread_index() == 0) {
        fillSourceFrame();
    }
    skipLoggedFrames(state);
    for (auto _ : state) {
        deliverFrame();
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
}

}  // namespace

BENCHMARK(BM_1_PlainCopy)->UseRealTime();
BENCHMARK(BM_2_OnIR)->UseRealTime();
BENCHMARK(BM_3_OnIRWhileSnapshotting)->UseRealTime();
BENCHMARK(BM_4_OnIRTwoThreads)->Threads(2)->UseRealTime();

BENCHMARK_MAIN();
