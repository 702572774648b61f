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

constexpr uint32_t kFrameSlots = 4;

// The frame store: slots of one 160 x 120 x 3 frame each, all zero until frames arrive. onIR
// fills a slot that nobody else looks at and then makes it the latest frame in one atomic step,
// so it never waits for a reader: copyLatestFrame reads a slot that no onIR call writes.
extern uint8_t g_rgb[kFrameSlots][kFrameBytes];
// Taken by copyLatestFrame alone, so that readers take turns; onIR never takes it.
extern std::mutex g_rgb_lock;
// Every non-null frame delivered so far, whatever its geometry.
extern std::atomic<int32_t> g_frame_count;

// May be called from several library threads at once; up to kFrameSlots - 2 calls at once never
// wait (more wait for one another, never for the main thread).
void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels);
void onDist(double distance);
void onDistErr(int32_t error_code);

// Copies the latest whole frame out of the store: never a mix of two frames, however many onIR
// calls run meanwhile. The lock is held for that copy alone.
void copyLatestFrame(uint8_t* destination);
