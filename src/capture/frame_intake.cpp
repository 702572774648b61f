#include "capture/frame_intake.h"

#include <cstring>

#include "console.h"
#include "platform/platform.h"

uint8_t g_rgb[kFrameBytes] = {};
std::atomic<int32_t> g_frame_count{0};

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
        platformUnlockFrameStore();
    }
    // One atomic step both counts the frame and tells its number, so two library threads
    // never log the same number.
    const int32_t count_before = g_frame_count.fetch_add(1);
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
