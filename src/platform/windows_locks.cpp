// Windows backend: the process-wide locks.
#include <windows.h>

#include "platform/locks.h"

namespace {

// Static initialisers and nothing to destroy: no exit-time teardown can invalidate them while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
SRWLOCK g_frame_store_lock = SRWLOCK_INIT;
SRWLOCK g_console_lock = SRWLOCK_INIT;

}  // namespace

void platformLockFrameStore() {
    AcquireSRWLockExclusive(&g_frame_store_lock);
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
