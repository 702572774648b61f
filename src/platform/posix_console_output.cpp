// POSIX backend: standard output and standard error, through the copies kept of them.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/console_output.h"
#include "platform/console_spill.h"
#include "platform/posix_write.h"

namespace {

// A copy of a standard stream, and what it was a copy of (device and inode), so that a copy
// whose number a library closed and gave to a file of its own is noticed before each write.
struct KeptStream {
    int standard;
    std::atomic<int> copy;  // -1: the standard descriptor itself; kDropped: lost
    dev_t device;
    ino_t inode;
    std::atomic<bool> loss_said;
};

// Read by any thread and by a crash handler.
KeptStream g_stdout_kept{STDOUT_FILENO, {-1}, 0, 0, {false}};
KeptStream g_stderr_kept{STDERR_FILENO, {-1}, 0, 0, {false}};
// Above the standard three, so that a copy never takes the place of one that was closed.
constexpr int kLowestCopy = 3;
// Neither the copy nor the standard descriptor is the stream the run started with.
constexpr int kDropped = -2;

bool isKeptStream(int descriptor, const KeptStream& stream) {
    struct stat status;
    return fstat(descriptor, &status) == 0 && status.st_dev == stream.device &&
           status.st_ino == stream.inode;
}

// Safe in a crash (fstat, fcntl and close only): the copy when it is still the stream it was
// taken of; else a new copy of the standard descriptor when that still is; else kDropped. The
// old number is someone else's now: left open.
int checkedCopy(KeptStream& stream) {
    const int copy = stream.copy.load();
    if (copy == -1 || copy == kDropped || isKeptStream(copy, stream)) {
        return copy;
    }
    int taken = kDropped;
    if (isKeptStream(stream.standard, stream)) {
        taken = fcntl(stream.standard, F_DUPFD_CLOEXEC, kLowestCopy);
        if (taken < 0) {
            taken = kDropped;
        }
    }
    int expected = copy;
    if (!stream.copy.compare_exchange_strong(expected, taken)) {
        if (taken >= 0) {
            close(taken);  // another thread checked it first
        }
        return expected;
    }
    return taken;
}

bool spill(const KeptStream& stream, const char* text, size_t length) {
    return spillConsoleLine(stream.standard == STDOUT_FILENO ? 0 : 1, text, length);
}

int descriptorOf(KeptStream& stream) {
    const int copy = checkedCopy(stream);
    return copy == -1 ? stream.standard : copy;
}

// Says once, on the other stream if that is still the harness's, that `stream` is lost.
void sayLossOnce(KeptStream& stream, KeptStream& other, const char* text, size_t length) {
    if (stream.copy.load() != kDropped || stream.loss_said.exchange(true)) {
        return;
    }
    const int descriptor = descriptorOf(other);
    if (descriptor >= 0) {
        writeAllWithoutSignals(descriptor, text, length);
    }
}

bool writeKept(KeptStream& stream, KeptStream& other, const char* loss, size_t loss_length,
               const char* text, size_t length) {
    const int descriptor = descriptorOf(stream);
    if (descriptor < 0) {
        if (spill(stream, text, length)) {
            return true;
        }
        sayLossOnce(stream, other, loss, loss_length);
        return false;
    }
    return writeAllWithoutSignals(descriptor, text, length, true);
}

const char kStdoutLost[] =
    "the library closed the harness's copy of standard output and gave its number to a file, "
    "and descriptor 1 is no longer the output the run started with: standard output's lines "
    "from here on are lost\n";
const char kStderrLost[] =
    "the library closed the harness's copy of standard error and gave its number to a file, "
    "and descriptor 2 is no longer the output the run started with: standard error's lines "
    "from here on are lost\n";

uint64_t monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// A pipe is written through a non-blocking description of its own, in pieces of at most
// PIPE_BUF bytes, each written whole or not at all; given up once `limit_ms` has passed. A file
// or a terminal takes what it is given.
bool writeWithin(int descriptor, const char* text, size_t length, uint32_t limit_ms) {
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return writeAllWithoutSignals(descriptor, text, length);
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        return false;  // no bound can be kept: the line is given up rather than wait for good
    }
    constexpr int kPollStepMs = 10;
    const uint64_t began_ms = monotonicMs();
    bool written = true;
    while (length > 0) {
        const size_t piece = length < PIPE_BUF ? length : PIPE_BUF;
        if (writeAllWithoutSignals(own, text, piece)) {
            text += piece;
            length -= piece;
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || monotonicMs() - began_ms >= limit_ms) {
            written = false;
            break;
        }
        struct pollfd room = {own, POLLOUT, 0};
        poll(&room, 1, kPollStepMs);
    }
    close(own);
    return written;
}

void keep(KeptStream& stream) {
    // A stream closed at start stays closed: its writes fail, as they would have.
    const int copy = fcntl(stream.standard, F_DUPFD_CLOEXEC, kLowestCopy);
    struct stat status;
    if (copy >= 0 && fstat(copy, &status) == 0) {
        stream.device = status.st_dev;
        stream.inode = status.st_ino;
    }
    stream.loss_said.store(false);
    const int previous = stream.copy.exchange(copy);
    if (previous >= 0) {
        close(previous);
    }
}

void forget(KeptStream& stream) {
    const int previous = stream.copy.exchange(-1);
    if (previous >= 0) {
        close(previous);
    }
}

}  // namespace

int consoleStdoutDescriptor() {
    return descriptorOf(g_stdout_kept);
}

int consoleStderrDescriptor() {
    return descriptorOf(g_stderr_kept);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeKept(g_stdout_kept, g_stderr_kept, kStdoutLost, sizeof kStdoutLost - 1, text,
                     length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeKept(g_stderr_kept, g_stdout_kept, kStderrLost, sizeof kStderrLost - 1, text,
                     length);
}

bool platformWriteStdoutWithin(const char* text, size_t length, uint32_t limit_ms) {
    const int descriptor = descriptorOf(g_stdout_kept);
    return descriptor < 0 ? spill(g_stdout_kept, text, length)
                          : writeWithin(descriptor, text, length, limit_ms);
}

bool platformWriteStderrWithin(const char* text, size_t length, uint32_t limit_ms) {
    const int descriptor = descriptorOf(g_stderr_kept);
    return descriptor < 0 ? spill(g_stderr_kept, text, length)
                          : writeWithin(descriptor, text, length, limit_ms);
}

bool consoleSpillStderr(const char* text, size_t length) {
    return descriptorOf(g_stderr_kept) < 0 && spill(g_stderr_kept, text, length);
}

void platformKeepConsoleStreams() {
    keep(g_stdout_kept);
    keep(g_stderr_kept);
}

void platformForgetConsoleStreams() {
    forget(g_stdout_kept);
    forget(g_stderr_kept);
}
