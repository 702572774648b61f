#include "capture/frame_intake.h"

#include <cstring>
#include <limits>
#include <thread>

#include "console.h"
#include "platform/platform.h"

uint8_t g_rgb[kFrameBytes] = {};
std::atomic<int32_t> g_frame_count{0};
std::atomic<bool> g_frame_stored{false};
std::atomic<int32_t> g_other_geometry_count{0};
std::atomic<int32_t> g_first_other_geometry_state{kNoOtherGeometry};
std::atomic<int32_t> g_first_other_width{0};
std::atomic<int32_t> g_first_other_height{0};
std::atomic<int32_t> g_first_other_channels{0};

namespace {

// A library may call onIR more often than an int32_t counts: the count then stays at its
// largest instead of wrapping to negative numbers. Returns the count before.
int32_t addOneSaturating(std::atomic<int32_t>& count) {
    int32_t before = count.load();
    while (before < std::numeric_limits<int32_t>::max() &&
           !count.compare_exchange_weak(before, before + 1)) {
    }
    return before;
}

// The first call to get here records its geometry; the state is read first so that later
// calls cost one load.
void recordOtherGeometry(int32_t width, int32_t height, int32_t channels) {
    int32_t state = g_first_other_geometry_state.load();
    if (state == kNoOtherGeometry &&
        g_first_other_geometry_state.compare_exchange_strong(state, kRecordingOtherGeometry)) {
        g_first_other_width.store(width);
        g_first_other_height.store(height);
        g_first_other_channels.store(channels);
        g_first_other_geometry_state.store(kOtherGeometryRecorded);
    }
    addOneSaturating(g_other_geometry_count);
}

}  // namespace

void onIR(const uint8_t* data, int32_t width, int32_t height, int32_t channels) {
    if (data == nullptr) {
        return;
    }
    // Only a frame of the store's own geometry is read: any other may be shorter than the store.
    const bool expected_geometry =
        width == kFrameWidth && height == kFrameHeight && channels == kFrameChannels;
    if (expected_geometry) {
        platformLockFrameStore();
        std::memcpy(g_rgb, data, kFrameBytes);
        g_frame_stored.store(true);
        platformUnlockFrameStore();
    } else {
        recordOtherGeometry(width, height, channels);
    }
    // One atomic step both counts the frame and tells its number, so two library threads
    // never log the same number.
    const int32_t count_before = addOneSaturating(g_frame_count);
    if (expected_geometry && count_before < kLoggedFrames) {
        consolePrint("  IR frame %d: first px RGB=%d,%d,%d\n", count_before + 1,
                     static_cast<int>(data[0]), static_cast<int>(data[1]),
                     static_cast<int>(data[2]));
    }
}

void onDist(double) {}

void onDistErr(int32_t) {}

void copyLatestFrame(uint8_t* destination) {
    platformLockFrameStore();
    std::memcpy(destination, g_rgb, kFrameBytes);
    platformUnlockFrameStore();
}

bool firstOtherGeometry(int32_t* width, int32_t* height, int32_t* channels) {
    int32_t state = g_first_other_geometry_state.load();
    // Another thread is between its three stores: a matter of instructions.
    while (state == kRecordingOtherGeometry) {
        std::this_thread::yield();
        state = g_first_other_geometry_state.load();
    }
    if (state != kOtherGeometryRecorded) {
        return false;
    }
    *width = g_first_other_width.load();
    *height = g_first_other_height.load();
    *channels = g_first_other_channels.load();
    return true;
}
