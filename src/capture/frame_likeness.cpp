#include "capture/frame_likeness.h"

bool frameIsUniform(const uint8_t* frame, uint8_t* colour) {
    // Every pixel is the first one's colour exactly when each byte equals the byte one pixel on.
    if (std::memcmp(frame, frame + kFrameChannels, kFrameBytes - kFrameChannels) != 0) {
        return false;
    }
    std::memcpy(colour, frame, kFrameChannels);
    return true;
}
