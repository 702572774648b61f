// The handlers given to the library and the state the frame handler shares with the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "capture/frame_geometry.h"

constexpr int32_t kLoggedFrames = 10;

// The frame store, in the run's record (capture/run_record.h): the latest 160 x 120 x 3 frame,
// in one of two buffers. Written by onIR and read by copyFrameStore, each under the platform's
// lock for its one copy.
// Every non-null frame delivered so far, whatever its geometry; stays at the largest int32_t
// once there.
extern std::atomic<int32_t> g_frame_count;
// The frame handler's calls without pixels (a null pointer): never counted as frames, but proof
// that the library calls the handler. Saturating like g_frame_count.
extern std::atomic<int32_t> g_null_frame_count;

// May be called from several library threads at once; it waits for nothing but another holder
// of the frame store's lock (held for one copy and its fingerprint, or a few words) and, for a
// frame line, the console's. It notes each frame's arrival on the tick counter.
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

// When frames arrived, by the numbers the frame lines use (0: none) and the tick counter: the
// first, the latest, and the two in a row with the largest gap between them. Two library
// threads may deliver at once: frames count as in a row in the order their arrivals were noted.
struct FrameArrivals {
    int32_t first_number;
    uint32_t first_ms;
    int32_t latest_number;
    uint32_t latest_ms;
    uint32_t largest_gap_ms;
    int32_t gap_before_number;  // 0: no gap yet
    int32_t gap_after_number;
};
// Each of these three reads the store under its lock for the harness's own threads: it waits at
// most `wait_limit_ms` for it, and returns false, with nothing read, when a library thread held
// it all that time.
bool frameArrivals(uint32_t wait_limit_ms, FrameArrivals* arrivals);

// How many stored frames in a row, up to the latest, have the latest one's fingerprint
// (capture/frame_likeness.h): 1 when it differs from the one stored before, 0 before any.
bool unchangedStoredFrames(uint32_t wait_limit_ms, int32_t* unchanged);
// Whether the latest stored frame is uniform, every pixel one colour (given in `colour`, its
// kFrameChannels bytes in the order delivered); not when no frame was stored.
bool latestFrameUniform(uint32_t wait_limit_ms, uint8_t* colour, bool* uniform);

// The guardian, once the process that ran the run has ended: g_frame_count becomes the count
// the run's record holds.
void takeOverFrameCount();

// The state of a process that has received no frame, with the two counts preset (tests reach
// their limits this way).
void resetFrameIntake(int32_t frame_count, int32_t other_geometry_count);
