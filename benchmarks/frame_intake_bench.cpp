// The frame handler's cost against its floor, one plain copy of a frame, all in one run so that
// the ratios hold on a noisy machine. Every case is timed on the wall clock: a handler that
// waits for a lock spends no processor time but still keeps the camera's thread.
//
// Counters: frame_time is the time one frame takes on the thread that delivers it; fps counts the
// frames of all delivering threads together per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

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

// Another thread taking snapshot copies of the store for as long as it lives, with a pause of
// `pause` between two copies (none: one after the other).
struct Snapshotter {
    explicit Snapshotter(std::chrono::microseconds pause = std::chrono::microseconds(0))
        : thread([this, pause] {
              while (!stop.load(std::memory_order_relaxed)) {
                  copyLatestFrame(g_snapshot_destination);
                  benchmark::ClobberMemory();
                  snapshots.fetch_add(1, std::memory_order_relaxed);
                  const auto until = std::chrono::steady_clock::now() + pause;
                  while (std::chrono::steady_clock::now() < until) {
                  }
              }
          }) {}

    ~Snapshotter() {
        stop.store(true);
        thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> snapshots{0};
    std::thread thread;
};

void setSnapshotCounter(benchmark::State& state, const Snapshotter& snapshotter) {
    state.counters["snapshots_per_frame"] =
        static_cast<double>(snapshotter.snapshots.load()) / static_cast<double>(state.iterations());
}

// 3. The handler while another thread takes snapshot copies of the store without pause.
void BM_3_OnIRWhileSnapshotting(benchmark::State& state) {
    fillSourceFrame();
    skipLoggedFrames(state);
    Snapshotter snapshotter;
    for (auto _ : state) {
        deliverFrame();
        benchmark::ClobberMemory();
    }
    setFrameCounters(state);
    setSnapshotCounter(state, snapshotter);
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

// 5. The floor under contention: one plain copy into a buffer that another core has read since
// it was last written, as every frame a snapshot takes is. The other core's copies of the
// buffer's cache lines must be invalidated before the writes go through; no store design whose
// reader reads the frames onIR wrote avoids that, once for every frame a snapshot takes.
void BM_5_CopyAfterAnotherCoreRead(benchmark::State& state) {
    fillSourceFrame();
    enum Turn { kReader, kWriter, kStop };
    std::atomic<int> turn{kReader};
    std::thread reader([&turn] {
        for (;;) {
            int now;
            while ((now = turn.load()) == kWriter) {
            }
            if (now == kStop) {
                return;
            }
            std::memcpy(g_snapshot_destination, g_copy_destination, kFrameBytes);
            benchmark::ClobberMemory();
            turn.store(kWriter);
        }
    });
    for (auto _ : state) {
        while (turn.load() != kWriter) {
        }
        const auto start = std::chrono::steady_clock::now();
        uint8_t* destination = g_copy_destination;
        benchmark::DoNotOptimize(destination);
        std::memcpy(destination, g_source_frame, kFrameBytes);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        turn.store(kReader);
    }
    while (turn.load() != kWriter) {
    }
    turn.store(kStop);
    reader.join();
    setFrameCounters(state);
}

// 6. onIR call by call while another thread takes snapshot copies with a pause of state.range(0)
// microseconds between two (0: as in case 3; -1: no snapshots at all, as in case 2): how long the
// camera's thread is held at the median and in the tail. Timing each call adds two clock reads.
void BM_6_OnIRCallByCall(benchmark::State& state) {
    fillSourceFrame();
    skipLoggedFrames(state);
    std::vector<float> nanoseconds;
    nanoseconds.reserve(static_cast<size_t>(state.max_iterations));
    std::unique_ptr<Snapshotter> snapshotter;
    if (state.range(0) >= 0) {
        snapshotter = std::make_unique<Snapshotter>(std::chrono::microseconds(state.range(0)));
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        deliverFrame();
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        nanoseconds.push_back(std::chrono::duration<float, std::nano>(end - start).count());
    }
    setFrameCounters(state);
    if (snapshotter) {
        setSnapshotCounter(state, *snapshotter);
    }
    snapshotter.reset();
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto at = [&nanoseconds](double fraction) {
        return static_cast<double>(
            nanoseconds[static_cast<size_t>(fraction * static_cast<double>(nanoseconds.size()))]);
    };
    state.counters["p50_ns"] = at(0.5);
    state.counters["p99_ns"] = at(0.99);
    state.counters["p999_ns"] = at(0.999);
}

}  // namespace

BENCHMARK(BM_1_PlainCopy)->UseRealTime();
BENCHMARK(BM_2_OnIR)->UseRealTime();
BENCHMARK(BM_3_OnIRWhileSnapshotting)->UseRealTime();
BENCHMARK(BM_4_OnIRTwoThreads)->Threads(2)->UseRealTime();
BENCHMARK(BM_5_CopyAfterAnotherCoreRead)->UseManualTime();
BENCHMARK(BM_6_OnIRCallByCall)
    ->ArgName("pause_us")
    ->Arg(-1)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime();

BENCHMARK_MAIN();
