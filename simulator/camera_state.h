// The simulated camera's state: what the harness has set through the exports, and the delivery
// threads. Defined in simulated_camera.cpp, read by the delivery threads too (delivery.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "scene.h"
#include "vendor/thermal_sdk.h"

struct CameraState {
    std::mutex lock;  // guards the handlers, boundaries and the delivery threads' life
    IRFrameHandler frame_handler = nullptr;
    DistanceHandler distance_handler = nullptr;
    DistanceErrorHandler distance_error_handler = nullptr;
    double low = kDefaultLow;
    double high = kDefaultHigh;
    double reference = 37.0;
    double emissivity = 1.0;
    int32_t unit_mode = 0;
    std::atomic<bool> stop_requested{false};
    std::atomic<long long> frames_rendered{0};  // the probe reads the last rendered frame
    std::vector<std::thread> threads;

    ~CameraState() {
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

extern CameraState g_camera;
