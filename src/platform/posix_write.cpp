// POSIX backend: the one write loop behind console output and files.
#include "platform/posix_write.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

bool writeAll(int descriptor, const void* bytes, size_t length, bool wait_for_room) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = write(descriptor, next, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (wait_for_room && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A library made the stream non-blocking: wait for room, as its write would have.
                struct pollfd room = {descriptor, POLLOUT, 0};
                poll(&room, 1, -1);
                continue;
            }
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// The signals are blocked whatever their actions are (a library may have restored the default
// one, which ends the process). The signal the failed write raised on this thread is taken back
// before the mask is restored, unless it was pending already.
bool writeAllWithoutSignals(int descriptor, const void* bytes, size_t length, bool wait_for_room) {
    sigset_t guarded;
    sigemptyset(&guarded);
    sigaddset(&guarded, SIGPIPE);
    sigaddset(&guarded, SIGXFSZ);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guarded, &previous);
    sigset_t pending_before;
    sigemptyset(&pending_before);
    sigpending(&pending_before);

    const bool written = writeAll(descriptor, bytes, length, wait_for_room);
    const int write_error = errno;
    if (!written && (write_error == EPIPE || write_error == EFBIG)) {
        const int raised = write_error == EPIPE ? SIGPIPE : SIGXFSZ;
        if (!sigismember(&pending_before, raised)) {
            sigset_t just_raised;
            sigemptyset(&just_raised);
            sigaddset(&just_raised, raised);
            const struct timespec no_wait = {0, 0};
            while (sigtimedwait(&just_raised, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = write_error;
    return written;
}
