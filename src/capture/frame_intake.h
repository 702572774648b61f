// The handlers given to the library and the state the frame handler shares with the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int32_t kFrameWidth = 160;
constexpr int32_t kFrameHeight = 120;
constexpr int32_t kFrameChannels = 3;
constexpr size_t kFrameBytes = 57600;  // 480-byte rows, nothing between them
constexpr int32_t kLoggedFrames = 10;

// The frame store: the latest 160 x 120 x 3 frame, all zero until one arrives. Written by onIR
// and read by copyLatestFrame, each under the platform's frame store lock for its one copy.
extern uint8_t g_rgb[kFrameBytes];
// Every non-null frame delivered so far, whatever its geometry; stays at the largest int32_t
// once there.
extern std::atomic<int32_t> g_frame_count;
// Whether a frame of the store's geometry was stored: only then is there a frame to save.
extern std::atomic<bool> g_frame_stored;
// Non-null frames of any other geometry (counted, never read), saturating like g_frame_count,
// and the first such geometry, recorded by the call that first moves the state on.
extern std::atomic<int32_t> g_other_geometry_count;
constexpr int32_t kNoOtherGeometry = 0;
constexpr int32_t kRecordingOtherGeometry = 1;
constexpr int32_t kOtherGeometryRecorded = 2;
extern std::atomic<int32_t> g_first_other_geometry_state;
extern std::atomic<int32_t> g_first_other_width;
extern std::atomic<int32_t> g_first_other_height;
extern std::atomic<int32_t> g_first_other_channels;

// May be called from several library threads at once; it waits for nothing but another copy
// into or out of the store.
void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels);
void onDist(double distance);
void onDistErr(int32_t error_code);

// Copies the latest whole frame out of the store: never a mix of two frames.
void copyLatestFrame(uint8_t* destination);

// The geometry of the first frame of another geometry; false when none arrived.
bool firstOtherGeometry(int32_t* width, int32_t* height, int32_t* channels);
