// The simulated camera's behaviour behind each export (simulated_camera.h), and its state.

#include "simulated_camera.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_state.h"
#include "delivery.h"
#include "ending_faults.h"
#include "peers.h"
#include "scene.h"
#include "settings.h"
#include "start_stop_faults.h"

// The state every export here works on. Apart from the teardown frame's check, its fields are
// touched only while g_camera.lock is held.
CameraState g_camera;

namespace {

// A frame handed over as the library is unloaded (frame_at_teardown): a static destructor, run
// at exit after the harness has printed its last line (on Windows, when the DLL is detached).
// Destroyed before g_camera, which is defined earlier in this file.
struct TeardownFrame {
    // Renders frame 0 with the default boundaries, not the ones given to SetTempBoundary, and
    // calls the handler without taking the lock.
    ~TeardownFrame() {
        if (g_camera.frame_handler == nullptr || simSettings().mode != Mode::frame_at_teardown) {
            return;
        }
        std::vector<uint8_t> frame(kFrameBytes);
        renderScene(frame.data(), 0, kDefaultLow, kDefaultHigh);
        g_camera.frame_handler(frame.data(), kWidth, kHeight, kChannels);
    }
};
TeardownFrame g_teardown_frame;

// Holds the lock throughout, so a handler change or a Stop cannot interleave with the start-up
// faults or the start of delivery. When playFaultsInStart reports failure it returns 0 and
// delivers nothing.
uint32_t startCapture(const Settings& settings) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    if (!playFaultsInStart(settings.mode)) {
        return 0;
    }
    IRFrameHandler handler = g_camera.frame_handler;
    // A second Start while delivery runs starts nothing and still returns start_result. The same
    // holds for a Start with no handler set.
    if (handler != nullptr && g_camera.threads.empty()) {
        // A previous simStop left this true.
        g_camera.stop_requested = false;
        startDelivery(settings, handler);
    }
    return settings.start_result;
}

}  // namespace

// Faults that end Start play before the lock is taken, and the after-start faults play once it is
// released. A Start that blocks forever therefore still lets IsWorking and Stop take the lock.
uint32_t simStart() {
    const Settings& settings = simSettings();
    if (playFaultEndingStartAtOnce(settings.mode)) {
        return 0;
    }
    const uint32_t result = startCapture(settings);
    playFaultsAfterStart(settings.mode);
    return result;
}

int32_t simIsWorking() {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    return g_camera.threads.empty() ? 0 : 1;
}

void simSetIRFrameHandler(IRFrameHandler handler) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.frame_handler = handler;
}

// Stop's faults play first. The threads are taken out under the lock and joined after it is
// released, so a second Stop finds none to join.
void simStop() {
    playFaultsInStop(simSettings().mode);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(g_camera.lock);
        threads.swap(g_camera.threads);
        g_camera.stop_requested = true;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void simSetDistanceHandler(DistanceHandler handler) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.distance_handler = handler;
}

void simSetDistanceErrorHandler(DistanceErrorHandler handler) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.distance_error_handler = handler;
}

void simReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result) {
    const Settings& settings = simSettings();
    if (settings.mode == Mode::exit_during_save || settings.mode == Mode::sudden_exit_during_save) {
        // The harness saves its files next.
        exitOnceASaveBegins(settings.mode == Mode::sudden_exit_during_save);
    }
    playFaultsInProbe(settings.mode);
    if (settings.peers > 0) {
        meetPeers(settings.peers);
    }
#ifndef _WIN32
    // These are the modes whose fault is played on the delivery thread instead of here, and the
    // set differs by platform.
    const bool fault_on_delivery_thread = settings.mode == Mode::segv_default_in_start ||
                                          settings.mode == Mode::segv_handler_in_start;
#else
    const bool fault_on_delivery_thread =
        settings.mode == Mode::own_filter_in_start || settings.mode == Mode::null_filter_in_start;
#endif
    if (fault_on_delivery_thread) {
        requestDeliveryThreadFault();
        for (;;) {  // the fault on the delivery thread ends the process
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    if (settings.mode == Mode::null_write_in_probe) {
        volatile int* volatile target = nullptr;
        *target = 1;  // after the frames the harness waited for: they are its to keep
    }
    double temperature;
    double emissivity;
    {
        std::lock_guard<std::mutex> hold(g_camera.lock);
        // Reads the scene at the last rendered frame: after 12 frames that is frame 11, and before
        // any frame it is frame 0.
        long long frame = g_camera.frames_rendered > 0 ? g_camera.frames_rendered - 1 : 0;
        temperature = sceneTemperature(x, y, frame);
        emissivity = g_camera.emissivity;
    }
    // The values are copied in the machine's byte order, and bytes 24 onwards are left as the
    // caller had them.
    std::memcpy(result, &x, 4);
    std::memcpy(result + 4, &y, 4);
    std::memcpy(result + 8, &temperature, 8);
    std::memcpy(result + 16, &emissivity, 8);
    if (settings.mode == Mode::probe_overrun) {
        std::memset(result + 24, 0xee, 256 - 24);  // a library that ignores the block's size
    }
}

void simSetTempBoundary(double low, double high, double reference) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.low = low;
    g_camera.high = high;
    g_camera.reference = reference;
}

void simSetEmissivity(double emissivity) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.emissivity = emissivity;
}

void simSetUnitMode(int32_t mode) {
    std::lock_guard<std::mutex> hold(g_camera.lock);
    g_camera.unit_mode = mode;
}

// Fixed at the first settings read, like every other setting.
int32_t simSdkVersion() {
    return simSettings().sdk_version;
}
