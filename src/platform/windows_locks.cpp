// Windows backend: the process-wide locks.
#include <windows.h>

#include <atomic>

#include "platform/locks.h"

namespace {

// Static initialisers and nothing to destroy: no exit-time teardown can invalidate them while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
SRWLOCK g_console_lock = SRWLOCK_INIT;
// The frame store's is a flag of its own, not an SRW lock: Wine wakes waiters through the system
// on every release of an SRW lock, which cost the frame handler as much as a tenth of its copy.
// A hold is one copy, so a waiter spins a little, then yields, then sleeps.
std::atomic<int32_t> g_frame_store_held{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "a lock of its own");
constexpr uint32_t kFrameStoreSpins = 64;
constexpr uint32_t kFrameStoreYields = 64;

// An SRW lock has no timed acquire: tried again at this interval until the limit has passed.
constexpr DWORD kTryAgainMs = 1;

bool tryLockFrameStore() {
    int32_t free = 0;
    return g_frame_store_held.load(std::memory_order_relaxed) == 0 &&
           g_frame_store_held.compare_exchange_strong(free, 1, std::memory_order_acquire);
}

bool tryLockConsole() {
    return TryAcquireSRWLockExclusive(&g_console_lock) != 0;
}

bool lockWithin(bool (*try_lock)(), uint32_t limit_ms) {
    // The performance counter, not the tick count: a tick of up to 16 ms would let the wait end
    // short of its limit.
    LARGE_INTEGER frequency;
    LARGE_INTEGER began;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&began);
    const LONGLONG limit_counts = static_cast<LONGLONG>(limit_ms) * frequency.QuadPart / 1000;
    while (!try_lock()) {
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

void platformLockFrameStore() {
    for (uint32_t tries = 0; !tryLockFrameStore(); ++tries) {
        if (tries < kFrameStoreSpins) {
            YieldProcessor();
        } else if (tries < kFrameStoreSpins + kFrameStoreYields) {
            SwitchToThread();
        } else {
            Sleep(kTryAgainMs);
        }
    }
}

bool platformLockFrameStoreWithin(uint32_t limit_ms) {
    return lockWithin(tryLockFrameStore, limit_ms);
}

void platformUnlockFrameStore() {
    g_frame_store_held.store(0, std::memory_order_release);
}

void platformLockConsole() {
    AcquireSRWLockExclusive(&g_console_lock);
}

bool platformLockConsoleWithin(uint32_t limit_ms) {
    return lockWithin(tryLockConsole, limit_ms);
}

void platformUnlockConsole() {
    ReleaseSRWLockExclusive(&g_console_lock);
}
