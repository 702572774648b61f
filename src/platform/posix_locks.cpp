// POSIX backend: the process-wide locks.
#include <pthread.h>

#include "platform/locks.h"

namespace {

// Static initialisers and no destructor: no exit-time teardown can invalidate them while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
pthread_mutex_t g_frame_store_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t g_console_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void platformLockFrameStore() {
    pthread_mutex_lock(&g_frame_store_lock);
}

void platformUnlockFrameStore() {
    pthread_mutex_unlock(&g_frame_store_lock);
}

void platformLockConsole() {
    pthread_mutex_lock(&g_console_lock);
}

void platformUnlockConsole() {
    pthread_mutex_unlock(&g_console_lock);
}
