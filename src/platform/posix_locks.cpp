// POSIX backend: the process-wide locks.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "platform/locks.h"

namespace {

// Static initialisers and no destructor: no exit-time teardown can invalidate them while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
pthread_mutex_t g_frame_store_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_console_lock = PTHREAD_MUTEX_INITIALIZER;

// pthread_mutex_timedlock waits against the wall clock, which may be set meanwhile: it waits in
// short steps, and the monotonic clock decides when the limit has passed.
constexpr long kTimedLockStepNs = 50 * 1000 * 1000;
constexpr long kNanosecondsPerSecond = 1000 * 1000 * 1000;

uint64_t monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

void platformLockFrameStore() {
    pthread_mutex_lock(&g_frame_store_lock);
}

namespace {

bool lockWithin(pthread_mutex_t* lock, uint32_t limit_ms) {
    const uint64_t began_ms = monotonicMs();
    for (;;) {
        struct timespec step_end;
        clock_gettime(CLOCK_REALTIME, &step_end);
        step_end.tv_nsec += kTimedLockStepNs;
        if (step_end.tv_nsec >= kNanosecondsPerSecond) {
            step_end.tv_nsec -= kNanosecondsPerSecond;
            ++step_end.tv_sec;
        }
        const int result = pthread_mutex_timedlock(lock, &step_end);
        if (result == 0) {
            return true;
        }
        if (result != ETIMEDOUT || monotonicMs() - began_ms >= limit_ms) {
            return false;
        }
    }
}

}  // namespace

bool platformLockFrameStoreWithin(uint32_t limit_ms) {
    return lockWithin(&g_frame_store_lock, limit_ms);
}

void platformUnlockFrameStore() {
    pthread_mutex_unlock(&g_frame_store_lock);
}

void platformLockConsole() {
    pthread_mutex_lock(&g_console_lock);
}

bool platformLockConsoleWithin(uint32_t limit_ms) {
    return lockWithin(&g_console_lock, limit_ms);
}

void platformUnlockConsole() {
    pthread_mutex_unlock(&g_console_lock);
}
