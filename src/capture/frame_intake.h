// The handlers given to the library and the state the frame handler shares with the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr int32_t kFrameWidth = 160;
constexpr int32_t kFrameHeight = 120;
constexpr int32_t kFrameChannels = 3;
constexpr size_t kFrameBytes = 57600;  // 480-byte rows, nothing between them
constexpr int32_t kLoggedFrames = 10;

// The most recent 160 x 120 x 3 frame, all zero until one arrives. Written by onIR under
// g_rgb_lock; read only through copyLatestFrame.
extern uint8_t g_rgb[kFrameBytes];
extern std::mutex g_rgb_lock;
// Every non-null frame delivered so far, whatever its geometry.
extern std::atomic<int32_t> g_frame_count;

// May be called from several library threads at once.
void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels);
void onDist(double distance);
void onDistErr(int32_t error_code);

// Copies one whole frame out of the store; the lock is held for that copy alone.
void copyLatestFrame(uint8_t* destination);
