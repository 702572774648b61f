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
// and read by copyFrameStore, each under the platform's lock for its one copy.
extern uint8_t g_rgb[kFrameBytes];
// Every non-null frame delivered so far, whatever its geometry; stays at the largest int32_t
// once there.
extern std::atomic<int32_t> g_frame_count;

// May be called from several library threads at once; it waits for nothing but another holder
// of the frame store's lock (held for one copy or a few words) and, for a frame line, the
// console's.
void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels);
void onDist(double distance);
// From now on onIR prints no frame line (it still counts and stores); returns once a line being
// printed meanwhile is out, so that nothing printed after this call is followed by one.
void endFrameLines();
void onDistErr(int32_t error_code);

// What the store held when the harness read it, in one hold of its lock.
struct FrameStoreCopy {
    // Whether a frame of the store's geometry arrived: only then is there a frame to save.
    bool frame_stored;
    // Non-null frames of any other geometry (counted, never read), saturating like
    // g_frame_count; when there was one, the first one's geometry.
    int32_t other_geometries;
    int32_t first_other_width;
    int32_t first_other_height;
    int32_t first_other_channels;
};
// For the harness's own threads: copies the latest whole frame out of the store into
// `destination`, when one arrived (never a mix of two frames), and the facts of `copy`. Waits at
// most `wait_limit_ms` for the store: false, with nothing read, when a library thread held it all
// that time (stopped inside onIR, by a fault the library caught, say).
bool copyFrameStore(uint32_t wait_limit_ms, uint8_t* destination, FrameStoreCopy* copy);

// Safe in a crash: the library's frame that onIR is copying at this moment, or null.
const uint8_t* frameBeingCopied();

// The state of a process that has received no frame, with the two counts preset (tests reach
// their limits this way).
void resetFrameIntake(int32_t frame_count, int32_t other_geometry_count);
