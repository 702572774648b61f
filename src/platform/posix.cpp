// POSIX backend: console and file primitives.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// A static initialiser and no destructor: no exit-time teardown can invalidate it while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// The folder the process started in, open from platformPrepareProcess on.
int g_start_directory = AT_FDCWD;

bool writeAll(int descriptor, const void* bytes, size_t length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = write(descriptor, next, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Writes with SIGPIPE and SIGXFSZ blocked in the calling thread, whatever their actions are (a
// library may have restored the default one, which ends the process): a closed pipe or a file
// size limit then fails the write with EPIPE or EFBIG. The signal the failed write raised on
// this thread is taken back before the mask is restored, unless it was pending already.
bool writeAllGuarded(int descriptor, const void* bytes, size_t length) {
    sigset_t guarded;
    sigemptyset(&guarded);
    sigaddset(&guarded, SIGPIPE);
    sigaddset(&guarded, SIGXFSZ);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &guarded, &previous);
    sigset_t pending_before;
    sigemptyset(&pending_before);
    sigpending(&pending_before);

    const bool written = writeAll(descriptor, bytes, length);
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

void (*g_exit_handler)(int status, bool status_known) = nullptr;

void* runThreadEntry(void* entry) {
    reinterpret_cast<void (*)()>(entry)();
    return nullptr;
}

void callExitHandler(int status, void*) {
    g_exit_handler(status, true);
}

void describeError(int error, char* reason, size_t reason_size) {
    if (reason != nullptr && reason_size > 0) {
        snprintf(reason, reason_size, "%s", strerror(error));
    }
}

}  // namespace

void platformPrepareProcess() {
    // Writes into a closed pipe fail with EPIPE instead of killing the process (each write
    // also blocks the signal itself, in case a library restores its default action).
    signal(SIGPIPE, SIG_IGN);
    // Some libraries change the current directory to find their own files; the snapshot files
    // still go where the run started. Without a descriptor they go to the current directory.
    int start_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_directory >= 0) {
        g_start_directory = start_directory;
    }
}

void platformLock() {
    pthread_mutex_lock(&g_lock);
}

void platformUnlock() {
    pthread_mutex_unlock(&g_lock);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeAllGuarded(STDOUT_FILENO, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAllGuarded(STDERR_FILENO, text, length);
}

uint32_t platformProcessId() {
    return static_cast<uint32_t>(getpid());
}

PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size) {
    // O_EXCL: never an existing file, nor through a link; permissions as the umask allows.
    int file =
        openat(g_start_directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        *name_taken = errno == EEXIST;
        describeError(errno, reason, reason_size);
        return kNoPlatformFile;
    }
    *name_taken = false;
    return file;
}

bool platformWriteFile(PlatformFile file, const uint8_t* bytes, size_t size, char* reason,
                       size_t reason_size) {
    if (writeAllGuarded(static_cast<int>(file), bytes, size)) {
        return true;
    }
    describeError(errno, reason, reason_size);
    return false;
}

PlatformFile platformOpenFileForReading(const char* path, uint64_t* size) {
    const int file = openat(g_start_directory, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return kNoPlatformFile;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        return kNoPlatformFile;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return file;
}

bool platformReadFileAt(PlatformFile file, uint64_t offset, void* out, size_t size) {
    char* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t read = pread(static_cast<int>(file), bytes, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;
        }
        bytes += read;
        offset += static_cast<uint64_t>(read);
        size -= static_cast<size_t>(read);
    }
    return true;
}

bool platformCloseFile(PlatformFile file, char* reason, size_t reason_size) {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (close(static_cast<int>(file)) == 0) {
        return true;
    }
    describeError(errno, reason, reason_size);
    return false;
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    if (renameat(g_start_directory, from, g_start_directory, to) == 0) {
        return true;
    }
    describeError(errno, reason, reason_size);
    return false;
}

void platformRemoveFile(const char* name) {
    unlinkat(g_start_directory, name, 0);
}

bool platformStartThread(void (*entry)()) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result =
        pthread_create(&thread, &attributes, runThreadEntry, reinterpret_cast<void*>(entry));
    pthread_attr_destroy(&attributes);
    return result == 0;
}

void platformEndProcessNow(int status) {
    _exit(status);
}

void platformOnProcessExit(void (*handler)(int status, bool status_known)) {
    g_exit_handler = handler;
    // glibc's on_exit, unlike atexit, hands over the status given to exit.
    on_exit(callExitHandler, nullptr);
}
