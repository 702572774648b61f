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

bool platformLockFrameStoreWithin(uint32_t limit_ms) {
    const ULONGLONG began_ms = GetTickCount64();
    while (!TryAcquireSRWLockExclusive(&g_frame_store_lock)) {
        if (GetTickCount64() - began_ms >= limit_ms) {
            return false;
        }
        Sleep(kTryAgainMs);
    }
    return true;
}

void platformUnlockFrameStore() {
    ReleaseSRWLockExclusive(&g_frame_store_lock);
}

void platformLockConsole() {
    AcquireSRWLockExclusive(&g_console_lock);
}

void platformUnlockConsole() {
    ReleaseSRWLockExclusive(&g_console_lock);
}
