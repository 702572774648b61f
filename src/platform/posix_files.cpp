// POSIX backend: the files of the run, in the folder it started in.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/posix_write.h"

namespace {

// The folder the process started in, open from platformRememberStartFolder on.
int g_start_directory = AT_FDCWD;

void describeError(int error, char* reason, size_t reason_size) {
    if (reason != nullptr && reason_size > 0) {
        snprintf(reason, reason_size, "%s", strerror(error));
    }
}

}  // namespace

void platformRememberStartFolder() {
    // Some libraries change the current directory to find their own files; the snapshot files
    // still go where the run started. Without a descriptor they go to the current directory.
    int start_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_directory >= 0) {
        g_start_directory = start_directory;
    }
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
    if (writeAllWithoutSignals(static_cast<int>(file), bytes, size)) {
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
