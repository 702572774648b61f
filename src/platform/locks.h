// The process-wide locks. Each is statically initialised by the platform and never destroyed:
// a library that goes on delivering frames while the process exits still finds it valid.
#pragma once

// The frame store's: held only for copies into and out of it.
void platformLockFrameStore();
void platformUnlockFrameStore();

// The console's: held for one line, so that no other print falls inside it.
void platformLockConsole();
void platformUnlockConsole();
