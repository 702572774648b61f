// Linux backend: where the dynamic loader looks for a library loaded by a bare name, after the
// two folders the harness tries first (linux_loader.cpp): LD_LIBRARY_PATH, then the folders of
// the libraries its cache lists, then its default folders. Libraries are no PE images here, so a
// failed load is examined no further than where the file is.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/library_search.h"
#include "platform/linux_ld_cache.h"

namespace {

// The `wanted`-th folder of LD_LIBRARY_PATH (split at ':' and ';', as the loader splits it);
// false past the last. An empty one comes empty.
bool libraryPathEntry(int wanted, char* folder, size_t folder_size) {
    const char* list = getenv("LD_LIBRARY_PATH");
    if (list == nullptr || list[0] == '\0') {
        return false;
    }
    int index = 0;
    for (const char* entry = list;; ++index) {
        const size_t length = strcspn(entry, ":;");
        if (index == wanted) {
            const int written =
                snprintf(folder, folder_size, "%.*s", static_cast<int>(length), entry);
            if (written < 0 || static_cast<size_t>(written) >= folder_size) {
                folder[0] = '\0';
            }
            return true;
        }
        if (entry[length] == '\0') {
            return false;
        }
        entry += length + 1;
    }
}

int libraryPathEntries() {
    char folder[1];
    int count = 0;
    while (libraryPathEntry(count, folder, sizeof folder)) {
        ++count;
    }
    return count;
}

}  // namespace

bool platformLibrariesArePeImages() {
    return false;
}

uint16_t platformOwnPeMachine() {
    return 0;
}

bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind) {
    if (folder_size == 0 || index < 0) {
        return false;
    }
    if (index == 0) {
        *kind = LibraryFolderKind::program;
        const ssize_t length = readlink("/proc/self/exe", folder, folder_size - 1);
        if (length <= 0) {
            return false;
        }
        folder[length] = '\0';
        char* last_slash = strrchr(folder, '/');
        if (last_slash != nullptr) {
            *(last_slash == folder ? last_slash + 1 : last_slash) = '\0';
        }
        return true;
    }
    if (index == 1) {
        *kind = LibraryFolderKind::sdk;  // the folder the harness set: the caller's own
        folder[0] = '\0';
        return true;
    }
    const int entries = libraryPathEntries();
    if (index - 2 < entries) {
        *kind = LibraryFolderKind::library_path;
        return libraryPathEntry(index - 2, folder, folder_size);
    }
    bool from_cache = false;
    if (!linuxSystemLibraryFolder(index - 2 - entries, folder, folder_size, &from_cache)) {
        return false;
    }
    *kind = from_cache ? LibraryFolderKind::loader_cache : LibraryFolderKind::loader_default;
    return true;
}

bool platformSdkFolderSearched(const char* folder) {
    return folder[0] == '/';
}

bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size) {
    const size_t folder_length = strlen(folder);
    const bool separator_needed = folder_length > 0 && folder[folder_length - 1] != '/';
    const int length =
        snprintf(path, path_size, "%s%s%s", folder, separator_needed ? "/" : "", file_name);
    if (length <= 0 || static_cast<size_t>(length) >= path_size) {
        return false;
    }
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool platformFileInSubfolder(const char* folder, const char* file_name, char* path,
                             size_t path_size) {
    DIR* listing = opendir(folder);
    if (listing == nullptr) {
        return false;
    }
    bool hit = false;
    char joined[PATH_MAX];
    struct stat status;
    int looked = 0;
    for (const dirent* entry = readdir(listing);
         entry != nullptr && !hit && looked < kMostSubfoldersLooked; entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const int length = snprintf(joined, sizeof joined, "%s/%s", folder, entry->d_name);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof joined ||
            stat(joined, &status) != 0 || !S_ISDIR(status.st_mode)) {
            continue;
        }
        ++looked;
        hit = platformFileInFolder(joined, file_name, path, path_size);
    }
    // Only a listing: nothing is lost whatever its close says.
    static_cast<void>(closedir(listing));
    return hit;
}

bool platformPathInReach(const char* folder, const char* file_name, size_t* units) {
    *units = strlen(folder) + 1 + strlen(file_name);
    return *units < PATH_MAX;
}

LibraryLookup platformLocateLibrary(const char*, char*, size_t, uint32_t* error_code) {
    *error_code = 0;
    return LibraryLookup::could_not_tell;
}

bool platformLoadErrorText(uint32_t, char* text, size_t text_size) {
    if (text_size > 0) {
        text[0] = '\0';
    }
    return false;
}

bool platformCurrentFolder(char*, size_t) {
    return false;
}
