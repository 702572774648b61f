#include "delivery.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "camera_state.h"
#include "ending_faults.h"
#include "guarded_buffer.h"
#include "hostile_processes.h"
#include "scene.h"

namespace {

// late_first_frame: how long the delivery thread waits before its first frame.
constexpr auto kLateFirstFrame = std::chrono::milliseconds(3000);
// long_gap: the pause after this many frames, before the next one.
constexpr long long kFramesBeforeGap = 12;
constexpr auto kLongGap = std::chrono::milliseconds(3000);
// stuck_buffer: the frame whose buffer is delivered again and again from then on.
constexpr long long kFramesBeforeStuck = 5;
// null_write_on_delivery_thread, short_frame: the frames delivered before the fault.
constexpr long long kFramesBeforeTheFault = 5;
// fail_fast_on_delivery_thread, own_handler_ends_process, kill_parent_after_frames,
// record_overwritten_on_delivery_thread: the frames delivered before the end, all shown, the run
// waiting for more.
constexpr long long kFramesBeforeTheEnd = 10;

// segv_default_in_start, segv_handler_in_start, own_filter_in_start, null_filter_in_start: set
// by ReadTemperatureAtPoint, after Start has returned.
std::atomic<bool> g_fault_requested{false};

// A write through a null pointer, as a library's bug makes one: the compiler cannot see the
// null, so it neither drops the write nor turns it into a trap of its own.
void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    while (!g_camera.stop_requested && std::chrono::steady_clock::now() < deadline) {
        auto left = deadline - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

// Frames of other geometries that a careless handler would read past.
void deliverOddGeometries(IRFrameHandler handler) {
    static std::vector<uint8_t> large(static_cast<size_t>(320) * 240 * 3, 0x40);
    static uint8_t* small = guardedBuffer(10 * 10 * 3);
    handler(large.data(), 320, 240, 3);
    handler(small, 10, 10, 3);
    handler(small, -160, 120, 3);
    handler(small, 160, -120, -3);
    handler(small, 65536, 65536, 3);            // 2^32 * 3: wraps to 0 in 32 bits
    handler(small, 0x7fffffff, 0x7fffffff, 3);  // overflows 32 and fits 64 bits
}

// Geometries common for thermal cores that are not the harness's: 16-bit raw 256 x 192 on even
// calls, 160 x 120 with 4 bytes a pixel on odd ones.
void deliverOtherGeometry(IRFrameHandler handler, long long call) {
    static std::vector<uint8_t> raw16(static_cast<size_t>(256) * 192 * 2, 0x55);
    static std::vector<uint8_t> four_channels(static_cast<size_t>(160) * 120 * 4, 0x66);
    if (call % 2 == 0) {
        handler(raw16.data(), 256, 192, 2);
    } else {
        handler(four_channels.data(), 160, 120, 4);
    }
}

// More calls than an int32_t counts: ten scene frames, then tiny frames of another geometry
// (which the harness does not copy) up to 2^31 calls in all.
void overflowCount(IRFrameHandler handler) {
    std::vector<uint8_t> frame(kFrameBytes);
    constexpr long long kSceneFrames = 10;
    for (long long i = 0; i < kSceneFrames; ++i) {
        renderScene(frame.data(), i, kDefaultLow, kDefaultHigh);
        handler(frame.data(), kWidth, kHeight, kChannels);
    }
    static uint8_t tiny[1] = {0};
    for (long long i = kSceneFrames; i < (1LL << 31); ++i) {
        handler(tiny, 1, 1, 1);
    }
}

// The delivery thread of every mode but flood and those that deliver all their frames inside
// Start: the scene, paced, with the mode's faults on the way.
void deliveryLoop(IRFrameHandler handler) {
    const Settings& settings = simSettings();
    std::vector<uint8_t> frame(kFrameBytes);
    const bool paced = settings.fps > 0.0;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(paced ? 1.0 / settings.fps : 0.0));
    if (settings.mode == Mode::late_first_frame) {
        sleepUntil(std::chrono::steady_clock::now() + kLateFirstFrame);
    }
    auto deadline = std::chrono::steady_clock::now() + interval;
    long long delivered = 0;
    bool odd_done = settings.mode != Mode::odd_geometry;
    for (long long call = 0; !g_camera.stop_requested; ++call) {
        if (paced) {
            sleepUntil(deadline);
            deadline += interval;
        }
        if (g_camera.stop_requested) {
            break;
        }
        if (settings.frame_limit >= 0 && delivered >= settings.frame_limit) {
            sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
            break;
        }
        if (settings.mode == Mode::null_write_on_delivery_thread &&
            delivered == kFramesBeforeTheFault) {
            writeThroughNull();
        }
        if (settings.mode == Mode::fail_fast_on_delivery_thread &&
            delivered == kFramesBeforeTheEnd) {
            failFast();
        }
        if (settings.mode == Mode::record_overwritten_on_delivery_thread &&
            delivered == kFramesBeforeTheEnd) {
            overwriteSharedRecordAndEnd();
        }
        if (settings.mode == Mode::own_handler_ends_process && delivered == kFramesBeforeTheEnd) {
            writeThroughNull();
        }
        if (settings.mode == Mode::kill_parent_after_frames && delivered == kFramesBeforeTheEnd) {
            endParentProcess();
            sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
            break;
        }
        if (g_fault_requested.load()) {
            writeThroughNull();
        }
        if (settings.mode == Mode::short_frame && delivered == kFramesBeforeTheFault) {
            deliverShortFrame(handler, false);
        }
        if (!odd_done) {
            deliverOddGeometries(handler);
            odd_done = true;
        }
        if (settings.mode == Mode::null_frames && call % 2 == 0) {
            handler(nullptr, kWidth, kHeight, kChannels);
            continue;
        }
        if (settings.mode == Mode::other_geometry) {
            deliverOtherGeometry(handler, call);
            ++delivered;
            continue;
        }
        if (settings.mode == Mode::mixed_geometry && call % 2 == 0) {
            deliverOtherGeometry(handler, 1);
            continue;
        }
        double low, high;
        DistanceHandler distance_handler;
        {
            std::lock_guard<std::mutex> hold(g_camera.lock);
            low = g_camera.low;
            high = g_camera.high;
            distance_handler = g_camera.distance_handler;
        }
        if (settings.mode == Mode::blank_camera) {
            renderBlank(frame.data(), low, high);
        } else if (settings.mode != Mode::stuck_buffer || delivered < kFramesBeforeStuck) {
            renderScene(frame.data(), delivered, low, high);
            g_camera.frames_rendered = delivered + 1;
        }
        handler(frame.data(), kWidth, kHeight, kChannels);
        ++delivered;
        if (settings.mode == Mode::long_gap && delivered == kFramesBeforeGap) {
            // Counted from the frame's return, so that the pause is never shorter.
            sleepUntil(std::chrono::steady_clock::now() + kLongGap);
            deadline = std::chrono::steady_clock::now() + interval;
        }
        if (distance_handler != nullptr && delivered % 25 == 0) {
            distance_handler(0.5);
        }
    }
}

// Frames whose every byte is one value derived from the frame's number: a file that mixes two
// frames shows at once.
void floodLoop(IRFrameHandler handler, std::atomic<uint32_t>* next_frame, long long frame_limit) {
    static std::atomic<long long> delivered{0};
    std::vector<uint8_t> frame(kFrameBytes);
    while (!g_camera.stop_requested && (frame_limit < 0 || delivered.fetch_add(1) < frame_limit)) {
        uint32_t number = next_frame->fetch_add(1);
        std::memset(frame.data(), static_cast<int>(number % 251u), frame.size());
        handler(frame.data(), kWidth, kHeight, kChannels);
    }
}

void burstLoop(IRFrameHandler handler, int frames) {
    std::vector<uint8_t> frame(kFrameBytes);
    renderScene(frame.data(), 0, kDefaultLow, kDefaultHigh);
    for (int i = 0; i < frames; ++i) {
        handler(frame.data(), kWidth, kHeight, kChannels);
    }
}

}  // namespace

void startDelivery(const Settings& settings, IRFrameHandler handler) {
    if (settings.mode == Mode::burst) {
        // Sized so that the slowest build (ThreadSanitizer) on a busy machine delivers them
        // all far inside the harness's limit for Start.
        constexpr int kBurstFramesPerThread = 5000;
        std::thread first(burstLoop, handler, kBurstFramesPerThread);
        std::thread second(burstLoop, handler, kBurstFramesPerThread);
        first.join();
        second.join();
    } else if (settings.mode == Mode::short_frame_caught) {
        // 30 frames, then one the handler's copy faults on, caught: the handler never
        // returns from that one, and Start returns as usual.
        constexpr int kFramesBeforeTheShortOne = 30;
        std::thread([handler] {
            burstLoop(handler, kFramesBeforeTheShortOne);
            deliverShortFrame(handler, true);
        }).join();
    } else if (settings.mode == Mode::alarm_in_start) {
        // Ten frames, then the timer; Start never returns, so the signal comes inside it.
        constexpr int kFramesBeforeTheAlarm = 10;
        std::thread(burstLoop, handler, kFramesBeforeTheAlarm).join();
        arrangeAlarm();
    } else if (settings.mode == Mode::stop_process_in_start) {
        // Ten frames, all shown; then the process stops, inside Start.
        constexpr int kFramesBeforeTheStop = 10;
        std::thread(burstLoop, handler, kFramesBeforeTheStop).join();
        stopOwnProcess();
    } else if (settings.mode == Mode::flood) {
        // Each process starts at a number of its own, so two runs deliver different frames.
        static std::atomic<uint32_t> next_frame{std::random_device()()};
        g_camera.threads.emplace_back(floodLoop, handler, &next_frame, settings.frame_limit);
        g_camera.threads.emplace_back(floodLoop, handler, &next_frame, settings.frame_limit);
    } else {
        if (settings.mode == Mode::count_overflow) {
            std::thread(overflowCount, handler).join();
        }
        g_camera.threads.emplace_back(deliveryLoop, handler);
    }
}

void requestDeliveryThreadFault() {
    g_fault_requested.store(true);
}
