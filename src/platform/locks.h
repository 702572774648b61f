// The process-wide locks. Each is statically initialised by the platform and never destroyed:
// a library that goes on delivering frames while the process exits still finds it valid.
#pragma once

#include <cstdint>

// The frame store's: held only for copies into and out of it. The frame handler waits for it as
// long as it takes.
void platformLockFrameStore();
// The same lock for the harness's own threads, which must never wait for good: false, without
// the lock, when it could not be taken within `limit_ms` (a library thread holds it, stopped
// inside the frame handler).
bool platformLockFrameStoreWithin(uint32_t limit_ms);
void platformUnlockFrameStore();

// The console's: held for one line, so that no other print falls inside it.
void platformLockConsole();
// The same for the process's last resort, which must never wait for good: false, without the
// lock, when it could not be taken within `limit_ms` (a thread holds it, blocked in a write).
bool platformLockConsoleWithin(uint32_t limit_ms);
void platformUnlockConsole();
