// Simulated ThermalSDK camera library: a stand-in for the vendor's library, built by this
// project so the harness can be run and tested without a camera.
//
// Frames and the scene they show: scene.h.
//
// ReadTemperatureAtPoint(x, y, block) fills the caller's 64-byte block as follows (little-endian):
//   bytes  0..3   x as int32
//   bytes  4..7   y as int32
//   bytes  8..15  temperature of the scene at (x, y), degC, as a double
//   bytes 16..23  emissivity in use, as a double
//   bytes 24..63  zero (not written)
//
// Behaviour is set by environment variables (settings.h), among them the mode (modes.h).
//
// This file is the camera's behaviour, compiled once; the exports that call it are in
// simulator/exports/, one file per group, and each built library (the full one and the variants
// that lack exports, for the binding's tests) links the groups it exports.

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ending_faults.h"
#include "guarded_buffer.h"
#include "peers.h"
#include "raised_exceptions.h"
#include "scene.h"
#include "settings.h"
#include "simulated_camera.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// The locale decimal_comma_locale switches to, as a library with a GUI toolkit does with
// setlocale(LC_ALL, ""). On Windows the DLL shares the C runtime (msvcrt) with its program.
#ifdef _WIN32
constexpr char kDecimalCommaLocale[] = "German";
#else
constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";
#endif

// How long Stop takes in slow_stop: past the short limit the tests give Stop (1 s), well
// within its grace (4 s in all).
constexpr auto kSlowStop = std::chrono::milliseconds(2500);

// late_first_frame: how long the delivery thread waits before its first frame.
constexpr auto kLateFirstFrame = std::chrono::milliseconds(3000);
// long_gap: the pause after this many frames, before the next one.
constexpr long long kFramesBeforeGap = 12;
constexpr auto kLongGap = std::chrono::milliseconds(3000);
// stuck_buffer: the frame whose buffer is delivered again and again from then on.
constexpr long long kFramesBeforeStuck = 5;

// Folder that chdir_in_start moves into, as an SDK that looks for its own files does.
constexpr char kSdkHomeFolder[] = "sdk_home";

struct Simulator {
    std::mutex lock;  // guards the handlers, boundaries and the delivery thread's life
    IRFrameHandler frame_handler = nullptr;
    DistanceHandler distance_handler = nullptr;
    DistanceErrorHandler distance_error_handler = nullptr;
    double low = kDefaultLow;
    double high = kDefaultHigh;
    double reference = 37.0;
    double emissivity = 1.0;
    int32_t unit_mode = 0;
    std::atomic<bool> stop_requested{false};
    std::atomic<long long> frames_rendered{0};
    std::vector<std::thread> threads;

    ~Simulator() {
        stop_requested = true;
        for (std::thread& thread : threads) {
#ifdef _WIN32
            // At process exit Windows has already ended the other threads.
            thread.detach();
#else
            thread.join();
#endif
        }
    }
};

Simulator g_sim;

// A write through a null pointer, as a library's bug makes one: the compiler cannot see the
// null, so it neither drops the write nor turns it into a trap of its own.
void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

// A frame handed over as the library is unloaded (frame_at_teardown): a static destructor, run
// at exit after the harness has printed its last line (on Windows, when the DLL is detached).
// Destroyed before g_sim, which is defined earlier.
struct TeardownFrame {
    ~TeardownFrame() {
        if (g_sim.frame_handler == nullptr || simSettings().mode != Mode::frame_at_teardown) {
            return;
        }
        std::vector<uint8_t> frame(kFrameBytes);
        renderScene(frame.data(), 0, kDefaultLow, kDefaultHigh);
        g_sim.frame_handler(frame.data(), kWidth, kHeight, kChannels);
    }
};
TeardownFrame g_teardown_frame;

// A call that never returns, as with a camera unplugged in the middle of it.
[[noreturn]] void blockForever() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// --- Delivery -------------------------------------------------------------------------------

void sleepUntil(std::chrono::steady_clock::time_point deadline) {
    while (!g_sim.stop_requested && std::chrono::steady_clock::now() < deadline) {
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

void deliveryLoop(Settings settings, IRFrameHandler handler) {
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
    for (long long call = 0; !g_sim.stop_requested; ++call) {
        if (paced) {
            sleepUntil(deadline);
            deadline += interval;
        }
        if (g_sim.stop_requested) {
            break;
        }
        if (settings.frame_limit >= 0 && delivered >= settings.frame_limit) {
            sleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
            break;
        }
        if (settings.mode == Mode::null_write_on_delivery_thread && delivered == 5) {
            writeThroughNull();
        }
        if (settings.mode == Mode::short_frame && delivered == 5) {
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
            std::lock_guard<std::mutex> hold(g_sim.lock);
            low = g_sim.low;
            high = g_sim.high;
            distance_handler = g_sim.distance_handler;
        }
        if (settings.mode == Mode::blank_camera) {
            renderBlank(frame.data(), low, high);
        } else if (settings.mode != Mode::stuck_buffer || delivered < kFramesBeforeStuck) {
            renderScene(frame.data(), delivered, low, high);
            g_sim.frames_rendered = delivered + 1;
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
    while (!g_sim.stop_requested && (frame_limit < 0 || delivered.fetch_add(1) < frame_limit)) {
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

uint32_t startCapture(const Settings& settings) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    if (settings.mode == Mode::chdir_in_start) {
        std::filesystem::create_directory(kSdkHomeFolder);
        std::filesystem::current_path(kSdkHomeFolder);
    }
    if (settings.mode == Mode::decimal_comma_locale &&
        (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr ||
         std::strcmp(std::localeconv()->decimal_point, ",") != 0)) {
        // Start fails visibly: a run that only seemed to switch would prove nothing.
        std::fprintf(stderr, "simulated camera: no locale %s with a decimal comma\n",
                     kDecimalCommaLocale);
        return 0;
    }
    if (settings.mode == Mode::close_stdout_in_start) {
        closeStandardOutput();
    }
    if (settings.mode == Mode::close_start_folder_in_start ||
        settings.mode == Mode::close_start_folder_for_a_file) {
        closeFolderDescriptors(settings.mode == Mode::close_start_folder_for_a_file);
    }
    if (settings.mode == Mode::umask_in_start) {
        maskAllPermissions();
    }
    if (settings.mode == Mode::two_threads_crash) {
        crashTwoThreadsOnSignal();
    }
#ifndef _WIN32
    if (settings.mode == Mode::sigpipe_default_in_start) {
        // As a library that sets up its own sockets might: a write into a closed pipe now ends
        // the process unless the writer sees to it.
        signal(SIGPIPE, SIG_DFL);
    }
#endif
    IRFrameHandler handler = g_sim.frame_handler;
    if (handler != nullptr && g_sim.threads.empty()) {
        g_sim.stop_requested = false;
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
        } else if (settings.mode == Mode::flood) {
            // Each process starts at a number of its own, so two runs deliver different frames.
            static std::atomic<uint32_t> next_frame{std::random_device()()};
            g_sim.threads.emplace_back(floodLoop, handler, &next_frame, settings.frame_limit);
            g_sim.threads.emplace_back(floodLoop, handler, &next_frame, settings.frame_limit);
        } else {
            if (settings.mode == Mode::count_overflow) {
                std::thread(overflowCount, handler).join();
            }
            g_sim.threads.emplace_back(deliveryLoop, settings, handler);
        }
    }
    return settings.start_result;
}

}  // namespace

uint32_t simStart() {
    const Settings& settings = simSettings();
    const Mode mode = settings.mode;
    if (mode == Mode::exit_in_start) {
        std::exit(2);  // as a library that gives up on a camera it cannot find
    }
    if (mode == Mode::cpp_exception_in_start) {
        simThrowCppException();
    }
    if (mode == Mode::visual_cpp_exception_in_start ||
        mode == Mode::visual_cpp_exception_unreadable) {
        simRaiseVisualCppException(mode == Mode::visual_cpp_exception_unreadable);
        return 0;
    }
    const uint32_t result = startCapture(settings);
    if (mode == Mode::start_never_returns) {
        blockForever();  // frames go on arriving from the delivery thread
    }
    return result;
}

int32_t simIsWorking() {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    return g_sim.threads.empty() ? 0 : 1;
}

void simSetIRFrameHandler(IRFrameHandler handler) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.frame_handler = handler;
}

void simStop() {
    const Mode mode = simSettings().mode;
    if (mode == Mode::exit_during_save) {
        blockForever();  // the library's own thread ends the process
    }
    if (mode == Mode::crash_in_stop) {
        std::abort();
    }
    if (mode == Mode::stop_never_returns) {
        blockForever();
    }
    if (mode == Mode::slow_stop) {
        std::this_thread::sleep_for(kSlowStop);
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(g_sim.lock);
        threads.swap(g_sim.threads);
        g_sim.stop_requested = true;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void simSetDistanceHandler(DistanceHandler handler) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.distance_handler = handler;
}

void simSetDistanceErrorHandler(DistanceErrorHandler handler) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.distance_error_handler = handler;
}

void simReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result) {
    const Settings& settings = simSettings();
    if (settings.mode == Mode::exit_during_save) {
        exitOnceASaveBegins();  // the harness saves its files next
    }
    if (settings.peers > 0) {
        meetPeers(settings.peers);
    }
    double temperature;
    double emissivity;
    {
        std::lock_guard<std::mutex> hold(g_sim.lock);
        long long frame = g_sim.frames_rendered > 0 ? g_sim.frames_rendered - 1 : 0;
        temperature = sceneTemperature(x, y, frame);
        emissivity = g_sim.emissivity;
    }
    std::memcpy(result, &x, 4);
    std::memcpy(result + 4, &y, 4);
    std::memcpy(result + 8, &temperature, 8);
    std::memcpy(result + 16, &emissivity, 8);
    if (settings.mode == Mode::probe_overrun) {
        std::memset(result + 24, 0xee, 256 - 24);  // a library that ignores the block's size
    }
}

void simSetTempBoundary(double low, double high, double reference) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.low = low;
    g_sim.high = high;
    g_sim.reference = reference;
}

void simSetEmissivity(double emissivity) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.emissivity = emissivity;
}

void simSetUnitMode(int32_t mode) {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.unit_mode = mode;
}

int32_t simSdkVersion() {
    return simSettings().sdk_version;
}
