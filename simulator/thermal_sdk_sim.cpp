// Simulated ThermalSDK camera library: a stand-in for the vendor's library, built by this
// project so the harness can be run and tested without a camera.
//
// Frames: 160 x 120 pixels, 3 bytes each, 480-byte rows, delivered in the order a Windows
// bitmap stores them: the bottom row of the picture first, each pixel as blue, green, red. A
// 24-bit BMP made of these bytes unchanged therefore opens upright in true colours.
//
// The scene: a person's head, its hottest point 37.0 degC at the frame centre, in front of a
// cooler wall, and a hot mug circling the head. The head shows a sensor's noise, which grows from
// none at the centre to 0.2 degC at its edge, so that every frame differs from the one before
// all over the head, as a real camera's do. Each frame is a function of its number alone, so
// runs are repeatable. Temperatures are mapped to an "iron" false-colour palette over the
// low..high range given by SetTempBoundary (30..44 degC by default); the third value is kept but
// does not change the picture.
//
// ReadTemperatureAtPoint(x, y, block) fills the caller's 64-byte block as follows (little-endian):
//   bytes  0..3   x as int32
//   bytes  4..7   y as int32
//   bytes  8..15  temperature of the scene at (x, y), degC, as a double
//   bytes 16..23  emissivity in use, as a double
//   bytes 24..63  zero (not written)
//
// Behaviour is set by environment variables read when Start is called (THERMAL_SIM_VERSION when
// GetSDKVersion is; see README.md):
//   THERMAL_SIM_FPS           frames per second (default 25; 0 = as fast as possible)
//   THERMAL_SIM_FRAMES        frames delivered before the camera falls silent (0 = none ever;
//                             unset = no limit)
//   THERMAL_SIM_START_RESULT  the 32-bit value Start returns (default 1; 0x.. accepted)
//   THERMAL_SIM_VERSION       GetSDKVersion's value (default 10001)
//   THERMAL_SIM_PEERS         ReadTemperatureAtPoint waits until this many processes in the
//                             folder have called it (unset: it waits for none)
//   THERMAL_SIM_CALL_LOG      a file each export call appends a line to, with its arguments
//                             (read at every call; unset: no log)
//   THERMAL_SIM_MODE          a fault to play: normal, burst, flood, odd_geometry, null_frames,
//                             probe_overrun, crash_in_stop, other_geometry, mixed_geometry,
//                             count_overflow, chdir_in_start, sigpipe_default_in_start,
//                             null_write_in_start, null_write_on_delivery_thread (after five
//                             frames), decimal_comma_locale, start_never_returns,
//                             stop_never_returns, slow_stop, exit_in_start, frame_at_teardown,
//                             cpp_exception_in_start, visual_cpp_exception_in_start,
//                             visual_cpp_exception_unreadable (Windows only), late_first_frame,
//                             long_gap, stuck_buffer, blank_camera, and the endings' faults
//                             (ending_faults.h): short_frame_caught, short_frame,
//                             close_stdout_in_start, close_start_folder_in_start,
//                             close_start_folder_for_a_file, umask_in_start, exit_during_save,
//                             two_threads_crash, and the process faults (hostile_processes.h):
//                             child_crashes_in_start, child_exits_in_start, alarm_in_start
//
// This file is the camera's behaviour, compiled once; the exports that call it are in
// simulator/exports/, one file per group, and each built library (the full one and the variants
// that lack exports, for the binding's tests) links the groups it exports.

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ending_faults.h"
#include "guarded_buffer.h"
#include "hostile_processes.h"
#include "raised_exceptions.h"
#include "simulated_camera.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kChannels = 3;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * kChannels;
constexpr double kPi = 3.14159265358979323846;

enum class Mode {
    normal,
    burst,
    flood,
    odd_geometry,
    null_frames,
    probe_overrun,
    crash_in_stop,
    other_geometry,
    mixed_geometry,
    count_overflow,
    chdir_in_start,
    sigpipe_default_in_start,
    null_write_in_start,
    null_write_on_delivery_thread,
    decimal_comma_locale,
    start_never_returns,
    stop_never_returns,
    slow_stop,
    exit_in_start,
    frame_at_teardown,
    cpp_exception_in_start,
    visual_cpp_exception_in_start,
    visual_cpp_exception_unreadable,
    late_first_frame,
    long_gap,
    stuck_buffer,
    blank_camera,
    short_frame_caught,
    short_frame,
    close_stdout_in_start,
    close_start_folder_in_start,
    close_start_folder_for_a_file,
    umask_in_start,
    exit_during_save,
    two_threads_crash,
    child_crashes_in_start,
    child_exits_in_start,
    alarm_in_start
};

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
// blank_camera: the one temperature a closed shutter shows.
constexpr double kShutterTemperature = 31.5;

// Folder that chdir_in_start moves into, as an SDK that looks for its own files does.
constexpr char kSdkHomeFolder[] = "sdk_home";

struct Settings {
    double fps = 25.0;
    long long frame_limit = -1;  // < 0: no limit
    uint32_t start_result = 1;
    Mode mode = Mode::normal;
    int peers = 0;  // processes that meet in ReadTemperatureAtPoint; 0: none
};

struct Simulator {
    std::mutex lock;  // guards the handlers, boundaries and the delivery thread's life
    IRFrameHandler frame_handler = nullptr;
    DistanceHandler distance_handler = nullptr;
    DistanceErrorHandler distance_error_handler = nullptr;
    double low = 30.0;
    double high = 44.0;
    double reference = 37.0;
    double emissivity = 1.0;
    int32_t unit_mode = 0;
    Settings settings;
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

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

Mode parseMode(const char* text) {
    static const struct {
        const char* name;
        Mode mode;
    } kModes[] = {{"normal", Mode::normal},
                  {"burst", Mode::burst},
                  {"flood", Mode::flood},
                  {"odd_geometry", Mode::odd_geometry},
                  {"null_frames", Mode::null_frames},
                  {"probe_overrun", Mode::probe_overrun},
                  {"crash_in_stop", Mode::crash_in_stop},
                  {"other_geometry", Mode::other_geometry},
                  {"mixed_geometry", Mode::mixed_geometry},
                  {"count_overflow", Mode::count_overflow},
                  {"chdir_in_start", Mode::chdir_in_start},
                  {"sigpipe_default_in_start", Mode::sigpipe_default_in_start},
                  {"null_write_in_start", Mode::null_write_in_start},
                  {"null_write_on_delivery_thread", Mode::null_write_on_delivery_thread},
                  {"decimal_comma_locale", Mode::decimal_comma_locale},
                  {"start_never_returns", Mode::start_never_returns},
                  {"stop_never_returns", Mode::stop_never_returns},
                  {"slow_stop", Mode::slow_stop},
                  {"exit_in_start", Mode::exit_in_start},
                  {"frame_at_teardown", Mode::frame_at_teardown},
                  {"cpp_exception_in_start", Mode::cpp_exception_in_start},
                  {"visual_cpp_exception_in_start", Mode::visual_cpp_exception_in_start},
                  {"visual_cpp_exception_unreadable", Mode::visual_cpp_exception_unreadable},
                  {"late_first_frame", Mode::late_first_frame},
                  {"long_gap", Mode::long_gap},
                  {"stuck_buffer", Mode::stuck_buffer},
                  {"blank_camera", Mode::blank_camera},
                  {"short_frame_caught", Mode::short_frame_caught},
                  {"short_frame", Mode::short_frame},
                  {"close_stdout_in_start", Mode::close_stdout_in_start},
                  {"close_start_folder_in_start", Mode::close_start_folder_in_start},
                  {"close_start_folder_for_a_file", Mode::close_start_folder_for_a_file},
                  {"umask_in_start", Mode::umask_in_start},
                  {"exit_during_save", Mode::exit_during_save},
                  {"two_threads_crash", Mode::two_threads_crash},
                  {"child_crashes_in_start", Mode::child_crashes_in_start},
                  {"child_exits_in_start", Mode::child_exits_in_start},
                  {"alarm_in_start", Mode::alarm_in_start}};
    for (const auto& entry : kModes) {
        if (std::strcmp(text, entry.name) == 0) {
            return entry.mode;
        }
    }
    std::fprintf(stderr, "simulated camera: unknown THERMAL_SIM_MODE '%s', using normal\n", text);
    return Mode::normal;
}

Settings readSettings() {
    Settings settings;
    if (const char* fps = environment("THERMAL_SIM_FPS")) {
        settings.fps = std::strtod(fps, nullptr);
    }
    if (const char* frames = environment("THERMAL_SIM_FRAMES")) {
        settings.frame_limit = std::strtoll(frames, nullptr, 10);
    }
    if (const char* result = environment("THERMAL_SIM_START_RESULT")) {
        settings.start_result = static_cast<uint32_t>(std::strtoul(result, nullptr, 0));
    }
    if (const char* mode = environment("THERMAL_SIM_MODE")) {
        settings.mode = parseMode(mode);
    }
    if (const char* peers = environment("THERMAL_SIM_PEERS")) {
        settings.peers = std::atoi(peers);
    }
    return settings;
}

// A write through a null pointer, as a library's bug makes one: the compiler cannot see the
// null, so it neither drops the write nor turns it into a trap of its own.
void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

// --- The scene -----------------------------------------------------------------------------

// A sensor's noise: a number in [-0.5, 0.5) for each pixel of each frame, the same in every run.
double sensorNoise(double x, double y, long long frame) {
    uint64_t z = static_cast<uint64_t>(frame) * kWidth * kHeight +
                 static_cast<uint64_t>(y) * kWidth + static_cast<uint64_t>(x);
    // splitmix64's finaliser: neighbouring pixels and frames get unrelated numbers.
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53) - 0.5;
}

// Temperature in degC at column x, row y (row 0 at the top) of frame `frame`.
double sceneTemperature(double x, double y, long long frame) {
    // Wall: warmer towards the ceiling, slightly uneven.
    double t = 31.0 + 1.5 * (1.0 - y / kHeight) + 0.3 * std::sin(x * 0.11) * std::cos(y * 0.07);
    // Shoulders.
    double shoulder = (y - 128.0) / 40.0;
    double shoulder_x = (x - 80.0) / 62.0;
    if (shoulder * shoulder + shoulder_x * shoulder_x < 1.0) {
        t = 33.5 + 0.8 * (1.0 - shoulder_x * shoulder_x);
    }
    // Head: an ellipse whose hottest point, exactly 37.0, is the frame centre.
    double head_x = (x - 80.0) / 26.0;
    double head_y = (y - 60.0) / 33.0;
    double head = head_x * head_x + head_y * head_y;
    if (head < 1.0) {
        // The noise is nothing at the centre, where the probe reads exactly 37.0.
        t = 37.0 - 3.0 * head + 0.4 * head * sensorNoise(x, y, frame);
    }
    // A hot mug circling the head, never near the centre.
    double angle = 2.0 * kPi * static_cast<double>(frame % 150) / 150.0;
    double mug_x = 80.0 + 60.0 * std::cos(angle);
    double mug_y = 60.0 + 44.0 * std::sin(angle);
    double distance2 = (x - mug_x) * (x - mug_x) + (y - mug_y) * (y - mug_y);
    double mug = 30.0 + 25.0 * std::exp(-distance2 / 50.0);
    return mug > t ? mug : t;
}

// "Iron" palette: black, indigo, purple, red, orange, yellow, white.
void paletteColour(double fraction, uint8_t* blue, uint8_t* green, uint8_t* red) {
    static const double kStops[][4] = {
        {0.00, 0, 0, 0},     {0.15, 30, 0, 100},   {0.35, 140, 0, 150},  {0.55, 225, 45, 40},
        {0.75, 255, 150, 0}, {0.90, 255, 230, 70}, {1.00, 255, 255, 255}};
    if (fraction <= 0.0) {
        fraction = 0.0;
    }
    if (fraction >= 1.0) {
        fraction = 1.0;
    }
    size_t stop = 1;
    while (stop + 1 < sizeof kStops / sizeof kStops[0] && fraction > kStops[stop][0]) {
        ++stop;
    }
    const double* a = kStops[stop - 1];
    const double* b = kStops[stop];
    double along = (fraction - a[0]) / (b[0] - a[0]);
    *red = static_cast<uint8_t>(a[1] + (b[1] - a[1]) * along + 0.5);
    *green = static_cast<uint8_t>(a[2] + (b[2] - a[2]) * along + 0.5);
    *blue = static_cast<uint8_t>(a[3] + (b[3] - a[3]) * along + 0.5);
}

void renderScene(uint8_t* frame_bytes, long long frame, double low, double high) {
    double span = high > low ? high - low : 1.0;
    for (int row = 0; row < kHeight; ++row) {
        // Bottom row first, as a bitmap stores it.
        uint8_t* out = frame_bytes + static_cast<size_t>(kHeight - 1 - row) * kWidth * kChannels;
        for (int column = 0; column < kWidth; ++column) {
            double t = sceneTemperature(column, row, frame);
            paletteColour((t - low) / span, out, out + 1, out + 2);
            out += kChannels;
        }
    }
}

// A frame handed over as the library is unloaded (frame_at_teardown): a static destructor, run
// at exit after the harness has printed its last line (on Windows, when the DLL is detached).
// Destroyed before g_sim, which is defined earlier.
struct TeardownFrame {
    ~TeardownFrame() {
        if (g_sim.settings.mode != Mode::frame_at_teardown || g_sim.frame_handler == nullptr) {
            return;
        }
        std::vector<uint8_t> frame(kFrameBytes);
        renderScene(frame.data(), 0, 30.0, 44.0);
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
        renderScene(frame.data(), i, 30.0, 44.0);
        handler(frame.data(), kWidth, kHeight, kChannels);
    }
    static uint8_t tiny[1] = {0};
    for (long long i = kSceneFrames; i < (1LL << 31); ++i) {
        handler(tiny, 1, 1, 1);
    }
}

// Every pixel the colour of a closed shutter.
void renderBlank(uint8_t* frame_bytes, double low, double high) {
    double span = high > low ? high - low : 1.0;
    uint8_t pixel[kChannels];
    paletteColour((kShutterTemperature - low) / span, pixel, pixel + 1, pixel + 2);
    for (size_t at = 0; at < kFrameBytes; at += kChannels) {
        std::memcpy(frame_bytes + at, pixel, kChannels);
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
    renderScene(frame.data(), 0, 30.0, 44.0);
    for (int i = 0; i < frames; ++i) {
        handler(frame.data(), kWidth, kHeight, kChannels);
    }
}

// Waits until `peers` processes in this folder, this one included, have come here (each leaves
// a file), so that what their callers do next they do at the same moment. Spins: a sleep would
// wake them apart.
[[maybe_unused]] void meetPeers(int peers) {
    const std::string prefix = ".sim_peer_";
    std::ofstream(prefix + std::to_string(std::random_device()())) << "here\n";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int arrived = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
            arrived += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        }
        if (arrived >= peers) {
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "simulated camera: %d of %d peers came\n", arrived, peers);
            return;
        }
        std::this_thread::yield();
    }
}

uint32_t startCapture() {
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.settings = readSettings();
    const Settings& settings = g_sim.settings;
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
    if (settings.mode == Mode::child_crashes_in_start ||
        settings.mode == Mode::child_exits_in_start) {
        forkChildThatEnds(settings.mode == Mode::child_crashes_in_start);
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
        } else if (settings.mode == Mode::alarm_in_start) {
            // Ten frames, then the timer; Start never returns, so the signal comes inside it.
            constexpr int kFramesBeforeTheAlarm = 10;
            std::thread(burstLoop, handler, kFramesBeforeTheAlarm).join();
            arrangeAlarm();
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
    const Mode mode = readSettings().mode;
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
    const uint32_t result = startCapture();
    if (g_sim.settings.mode == Mode::start_never_returns ||
        g_sim.settings.mode == Mode::alarm_in_start) {
        blockForever();  // frames go on arriving from the delivery thread
    }
    return result;
}

bool simModeIs(const char* name) {
    const char* mode = environment("THERMAL_SIM_MODE");
    return mode != nullptr && std::strcmp(mode, name) == 0;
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
    if (g_sim.settings.mode == Mode::exit_during_save) {
        blockForever();  // the library's own thread ends the process
    }
    if (g_sim.settings.mode == Mode::crash_in_stop) {
        std::abort();
    }
    if (g_sim.settings.mode == Mode::stop_never_returns) {
        blockForever();
    }
    if (g_sim.settings.mode == Mode::slow_stop) {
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
    if (g_sim.settings.mode == Mode::exit_during_save) {
        exitOnceASaveBegins();  // the harness saves its files next
    }
    if (g_sim.settings.peers > 0) {
        meetPeers(g_sim.settings.peers);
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
    if (g_sim.settings.mode == Mode::probe_overrun) {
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
    const char* version = environment("THERMAL_SIM_VERSION");
    return version != nullptr ? static_cast<int32_t>(std::strtol(version, nullptr, 0)) : 10001;
}

// --- The call log ---------------------------------------------------------------------------

std::string simArgument(int32_t value) {
    return std::to_string(value);
}

std::string simArgument(double value) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string simHandlerArgument(bool set) {
    return set ? "set" : "null";
}

void simLogCall(const char* call, std::initializer_list<std::string> arguments) {
    const char* path = environment("THERMAL_SIM_CALL_LOG");
    if (path == nullptr) {
        return;
    }
    std::string line = call;
    for (const std::string& argument : arguments) {
        line += ' ';
        line += argument;
    }
    line += '\n';
    // Opened and closed for each line, so that a crash or an exit loses none of them; binary,
    // so that Windows' C runtime writes the same bytes.
    static std::mutex log_lock;
    std::lock_guard<std::mutex> hold(log_lock);
    const char* failed = nullptr;
    int error = 0;
    std::FILE* log = std::fopen(path, "ab");
    if (log == nullptr) {
        failed = "open";
        error = errno;
    } else {
        if (std::fwrite(line.data(), 1, line.size(), log) != line.size()) {
            failed = "write";
            error = errno;
        }
        if (std::fclose(log) != 0 && failed == nullptr) {
            failed = "close";
            error = errno;
        }
    }
    if (failed != nullptr) {
        std::fprintf(stderr, "simulated camera: could not %s the call log %s: %s\n", failed, path,
                     std::strerror(error));
    }
}
