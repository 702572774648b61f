// Windows backend: the process-wide locks.
#include <windows.h>

#include "platform/locks.h"

namespace {

// Static initialisers and nothing to destroy: no exit-time teardown can invalidate them while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
SRWLOCK g_frame_store_lock = SRWLOCK_INIT;
SRWLOCK g_console_lock = SRWLOCK_INIT;

// An SRW lock has no timed acquire: tried again at this interval until the limit has passed.
constexpr DWORD kTryAgainMs = 1;

}  // namespace

void platformLockFrameStore() {
    AcquireSRWLockExclusive(&g_frame_store_lock);
}

namespace {

bool lockWithin(SRWLOCK* lock, uint32_t limit_ms) {
    // The performance counter, not the tick count: a tick of up to 16 ms would let the wait end
    // short of its limit.
    LARGE_INTEGER frequency;
    LARGE_INTEGER began;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    const LONGLONG limit_counts = static_cast<LONGLONG>(limit_ms) * frequency.QuadPart / 1000;
    while (!TryAcquireSRWLockExclusive(lock)) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (now.QuadPart - began.QuadPart >= limit_counts) {
            return false;
        }
        Sleep(kTryAgainMs);
    }
    return true;
}

}  // namespace

bool platformLockFrameStoreWithin(uint32_t limit_ms) {
    return lockWithin(&g_frame_store_lock, limit_ms);
}

void platformUnlockFrameStore() {
    ReleaseSRWLockExclusive(&g_frame_store_lock);
}

void platformLockConsole() {
    AcquireSRWLockExclusive(&g_console_lock);
}

bool platformLockConsoleWithin(uint32_t limit_ms) {
    return lockWithin(&g_console_lock, limit_ms);
}

void platformUnlockConsole() {
    ReleaseSRWLockExclusive(&g_console_lock);
}
