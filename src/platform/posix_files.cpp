// POSIX backend: the files of the run, in the folder it started in.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/files.h"
#include "platform/posix_write.h"

namespace {

// The folder the process started in: its path, and which folder it is (device and inode), so
// that a descriptor of it closed by a library and reused for something else is noticed. Open
// from platformRememberStartFolder on; without a descriptor, the current directory serves.
std::atomic<int> g_start_directory{AT_FDCWD};
char g_start_path[4096] = "";
dev_t g_start_device = 0;
ino_t g_start_inode = 0;
// What new files' permissions lose, as the umask was at start.
mode_t g_start_umask = 022;
constexpr mode_t kNewFileMode = 0666;

// The unfinished file: its name in the start folder, in one of two slots (the slot in use, -1 for
// none), so that a reader (a crash handler, another thread ending the process) never meets a name
// half written over. This process's own: no other process takes a name from it.
struct UnfinishedFileRecord {
    std::atomic<int> slot;
    char names[2][kPlatformPathBytes];
};
UnfinishedFileRecord g_own_unfinished = {{-1}, {}};
UnfinishedFileRecord* g_unfinished = &g_own_unfinished;
int g_next_unfinished_slot = 0;

// The new file made without a name (O_TMPFILE), until it is linked into place: no ending, _exit
// and a kill included, can leave it behind. -1: none (the new file, if any, has its name).
int g_unnamed_file = -1;

void describeError(int error, char* reason, size_t reason_size) {
    if (reason != nullptr && reason_size > 0) {
        snprintf(reason, reason_size, "%s", strerror(error));
    }
}

bool isStartFolder(int directory) {
    struct stat status;
    return fstat(directory, &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_dev == g_start_device && status.st_ino == g_start_inode;
}

// The start folder's descriptor, checked: when the number no longer names that folder (the
// library closed it, and a file or another folder took the number), the folder is opened again
// by its path, if that is still the same folder. -1, with the reason, when it is not.
int startDirectory(char* reason, size_t reason_size) {
    const int directory = g_start_directory.load();
    if (directory == AT_FDCWD || isStartFolder(directory)) {
        return directory;
    }
    const int reopened = open(g_start_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reopened < 0) {
        if (reason != nullptr && reason_size > 0) {
            snprintf(reason, reason_size,
                     "the start folder's descriptor was closed, and %s cannot be opened again: %s",
                     g_start_path, strerror(errno));
        }
        return -1;
    }
    if (!isStartFolder(reopened)) {
        close(reopened);
        if (reason != nullptr && reason_size > 0) {
            snprintf(reason, reason_size,
                     "the start folder's descriptor was closed, and %s is no longer the folder "
                     "the run started in",
                     g_start_path);
        }
        return -1;
    }
    // The old number is someone else's now: left open.
    g_start_directory.store(reopened);
    return reopened;
}

// Named before it exists: whoever ends the process from now on removes it.
void recordUnfinished(const char* name) {
    const int slot = g_next_unfinished_slot;
    g_next_unfinished_slot = 1 - slot;
    snprintf(g_unfinished->names[slot], sizeof g_unfinished->names[slot], "%s", name);
    g_unfinished->slot.store(slot);
}

// The permissions the umask at start gives, not those of one a library set since.
bool giveStartPermissions(int file, char* reason, size_t reason_size) {
    const mode_t wanted = kNewFileMode & ~g_start_umask;
    struct stat status;
    if (fstat(file, &status) != 0 ||
        ((status.st_mode & 07777) != wanted && fchmod(file, wanted) != 0)) {
        describeError(errno, reason, reason_size);
        return false;
    }
    return true;
}

// Gives the unnamed `file` the name `name` in `directory`: through /proc, or where /proc is not
// mounted, by AT_EMPTY_PATH (which some systems permit only to the privileged).
bool linkUnnamed(int file, int directory, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    if (linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    return linkat(file, "", directory, name, AT_EMPTY_PATH) == 0;
}

void forgetUnfinished(const char* name) {
    const int slot = g_unfinished->slot.load();
    if (slot >= 0 && strcmp(g_unfinished->names[slot], name) == 0) {
        g_unfinished->slot.store(-1);
    }
}

}  // namespace

void platformRememberStartFolder() {
    // Read and put back before any other thread runs: nothing else sees it change.
    g_start_umask = umask(0);
    umask(g_start_umask);
    // Some libraries change the current directory to find their own files; the snapshot files
    // still go where the run started. Without a descriptor they go to the current directory.
    const int start_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (start_directory < 0 || fstat(start_directory, &status) != 0 ||
        getcwd(g_start_path, sizeof g_start_path) == nullptr) {
        if (start_directory >= 0) {
            close(start_directory);
        }
        return;
    }
    g_start_device = status.st_dev;
    g_start_inode = status.st_ino;
    g_start_directory.store(start_directory);
}

bool platformStartFolderPath(char* path, size_t path_size) {
    if (path_size == 0) {
        return false;
    }
    const int length = snprintf(path, path_size, "%s", g_start_path);
    if (length <= 0 || static_cast<size_t>(length) >= path_size) {
        path[0] = '\0';
        return false;
    }
    return true;
}

PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size) {
    *name_taken = false;
    const int directory = startDirectory(reason, reason_size);
    if (directory == -1) {
        return kNoPlatformFile;
    }
    g_unnamed_file = -1;
    // Without a name while it is written, where the file system allows it.
    const int unnamed = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (unnamed >= 0) {
        if (!giveStartPermissions(unnamed, reason, reason_size)) {
            close(unnamed);
            return kNoPlatformFile;
        }
        g_unnamed_file = unnamed;
        return unnamed;
    }
    // Refused (EOPNOTSUPP, EISDIR or EINVAL on some file systems): a named temporary file.
    recordUnfinished(name);
    // O_EXCL: never an existing file, nor through a link.
    const int file =
        openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (file < 0) {
        *name_taken = errno == EEXIST;
        describeError(errno, reason, reason_size);
        g_unfinished->slot.store(-1);
        return kNoPlatformFile;
    }
    if (!giveStartPermissions(file, reason, reason_size)) {
        close(file);
        unlinkat(directory, name, 0);
        g_unfinished->slot.store(-1);
        return kNoPlatformFile;
    }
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
    const int directory = startDirectory(nullptr, 0);
    if (directory == -1) {
        return kNoPlatformFile;
    }
    const int file = openat(directory, path, O_RDONLY | O_CLOEXEC);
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
    if (static_cast<int>(file) == g_unnamed_file) {
        g_unnamed_file = -1;  // never linked: gone with its descriptor
    }
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (close(static_cast<int>(file)) == 0) {
        return true;
    }
    describeError(errno, reason, reason_size);
    return false;
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    const int directory = startDirectory(reason, reason_size);
    if (directory == -1) {
        return false;
    }
    if (renameat(directory, from, directory, to) == 0) {
        forgetUnfinished(from);
        return true;
    }
    describeError(errno, reason, reason_size);
    return false;
}

bool platformPlaceNewFile(PlatformFile file, const char* name, const char* final_name, char* reason,
                          size_t reason_size) {
    const int descriptor = static_cast<int>(file);
    if (descriptor != g_unnamed_file) {
        return platformReplaceFile(name, final_name, reason, reason_size);
    }
    const int directory = startDirectory(reason, reason_size);
    if (directory == -1) {
        return false;
    }
    if (linkUnnamed(descriptor, directory, final_name)) {
        g_unnamed_file = -1;
        return true;
    }
    if (errno != EEXIST) {
        describeError(errno, reason, reason_size);
        return false;
    }
    // A link never replaces a name: over an earlier file, a temporary name and a rename, a
    // window of two calls in which the name is recorded for whoever ends the process.
    recordUnfinished(name);
    if (!linkUnnamed(descriptor, directory, name)) {
        describeError(errno, reason, reason_size);
        g_unfinished->slot.store(-1);
        return false;
    }
    g_unnamed_file = -1;
    return platformReplaceFile(name, final_name, reason, reason_size);
}

void platformDiscardNewFile(PlatformFile file, const char* name) {
    const bool named = static_cast<int>(file) != g_unnamed_file;
    g_unnamed_file = -1;
    close(static_cast<int>(file));
    if (named) {
        platformRemoveFile(name);
    }
}

void platformRemoveFile(const char* name) {
    const int directory = startDirectory(nullptr, 0);
    if (directory != -1) {
        unlinkat(directory, name, 0);
    }
    forgetUnfinished(name);
}

void platformRemoveUnfinishedFile() {
    const int slot = g_unfinished->slot.exchange(-1);
    const int directory = g_start_directory.load();
    // Only where it was made: a number taken over by another folder is left alone.
    if (slot >= 0 && (directory == AT_FDCWD || isStartFolder(directory))) {
        unlinkat(directory, g_unfinished->names[slot], 0);
    }
}
