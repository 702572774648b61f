// POSIX clock: a wrapping 32-bit millisecond counter from the coarse monotonic clock. The frame
// handler reads it for every frame: the coarse clock costs a few nanoseconds where the fine one
// costs tens, and a millisecond, give or take one tick of it, is all the timing needs.
#include <errno.h>
#include <time.h>

#include "platform/clock.h"

uint32_t platformTickMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

void platformSleepMs(uint32_t milliseconds) {
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
