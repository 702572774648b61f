// POSIX backend: console and file primitives.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// A static initialiser and no destructor: no exit-time teardown can invalidate it while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
pthread_mutex_t g_frame_store_lock = PTHREAD_MUTEX_INITIALIZER;

bool writeAll(int descriptor, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(descriptor, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void platformPrepareProcess() {
    // Writes into a closed pipe then fail with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
}

void platformLockFrameStore() {
    pthread_mutex_lock(&g_frame_store_lock);
}

void platformUnlockFrameStore() {
    pthread_mutex_unlock(&g_frame_store_lock);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeAll(STDOUT_FILENO, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAll(STDERR_FILENO, text, length);
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    if (rename(from, to) == 0) {
        return true;
    }
    snprintf(reason, reason_size, "%s", strerror(errno));
    return false;
}
