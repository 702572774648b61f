// Linux backend: the shared objects of the process, from the dynamic loader's list, and the
// folders the loader takes the system's libraries from: its default ones and those its cache
// (/etc/ld.so.cache) lists.
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux_ld_cache.h"
#include "platform/loaded_modules.h"

namespace {

constexpr int kMostSystemFolders = 64;
constexpr size_t kFolderBytes = PATH_MAX;
// The loader's own folders on every Linux (the multiarch ones are in its cache as well).
const char* const kDefaultFolders[] = {"/lib", "/usr/lib", "/lib64", "/usr/lib64"};
const char kCachePath[] = "/etc/ld.so.cache";

struct SystemFolders {
    bool gathered;
    int count;
    char folders[kMostSystemFolders][kFolderBytes];  // as the links lead, no ending '/'
    bool cached[kMostSystemFolders];                 // listed by the cache, or a default one
};
SystemFolders g_system_folders;

// The folder the links of `path`'s folder lead to (`path` is a file when `is_file`).
bool resolvedFolder(const char* path, bool is_file, char* out) {
    char folder[kFolderBytes];
    const int length = snprintf(folder, sizeof folder, "%s", path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof folder) {
        return false;
    }
    if (is_file) {
        char* slash = strrchr(folder, '/');
        if (slash == nullptr) {
            return false;
        }
        *(slash == folder ? slash + 1 : slash) = '\0';
    }
    return realpath(folder, out) != nullptr;
}

void addSystemFolder(const char* path, bool is_file, bool cached) {
    SystemFolders& known = g_system_folders;
    char folder[kFolderBytes];
    if (known.count == kMostSystemFolders || !resolvedFolder(path, is_file, folder)) {
        return;
    }
    for (int i = 0; i < known.count; ++i) {
        if (strcmp(known.folders[i], folder) == 0) {
            return;
        }
    }
    known.cached[known.count] = cached;
    memcpy(known.folders[known.count++], folder, strlen(folder) + 1);
}

size_t readCache(void* context, uint64_t offset, void* out, size_t size) {
    const ssize_t got = pread(*static_cast<int*>(context), out, size, static_cast<off_t>(offset));
    return got > 0 ? static_cast<size_t>(got) : 0;
}

void addCacheFolder(const char* library_path, void*) {
    addSystemFolder(library_path, true, true);
}

// The folder of every library the cache lists.
void addCacheFolders() {
    int descriptor = open(kCachePath, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    ldCacheLibraryPaths(readCache, &descriptor, addCacheFolder, nullptr);
    close(descriptor);  // read only: nothing to lose if it fails
}

// In the loader's order: its cache, then its default folders.
void gatherSystemFolders() {
    if (g_system_folders.gathered) {
        return;
    }
    g_system_folders.gathered = true;
    addCacheFolders();
    for (const char* folder : kDefaultFolders) {
        addSystemFolder(folder, false, false);
    }
}

struct ModuleWalk {
    uintptr_t* modules;
    int capacity;
    int count;
    uintptr_t wanted;  // the module whose path is asked for
    const char* path;
};

int listModule(struct dl_phdr_info* info, size_t, void* data) {
    ModuleWalk* walk = static_cast<ModuleWalk*>(data);
    // The program itself comes with an empty name.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
        return 0;
    }
    if (walk->modules != nullptr) {
        if (walk->count < walk->capacity) {
            walk->modules[walk->count] = info->dlpi_addr;
        }
        ++walk->count;
        return 0;
    }
    if (info->dlpi_addr == walk->wanted) {
        walk->path = info->dlpi_name;
        return 1;
    }
    return 0;
}

}  // namespace

int platformLoadedModules(uintptr_t* modules, int capacity) {
    ModuleWalk walk{modules, capacity, 0, 0, nullptr};
    dl_iterate_phdr(listModule, &walk);
    return walk.count;
}

bool platformLoadedModulePath(uintptr_t module, char* path, size_t path_size) {
    ModuleWalk walk{nullptr, 0, 0, module, nullptr};
    dl_iterate_phdr(listModule, &walk);
    // A name without a folder (the vDSO's) is no file.
    if (walk.path == nullptr || walk.path[0] != '/') {
        return false;
    }
    const int length = snprintf(path, path_size, "%s", walk.path);
    return length > 0 && static_cast<size_t>(length) < path_size;
}

bool platformInSystemLibraryFolder(const char* path) {
    gatherSystemFolders();
    char folder[kFolderBytes];
    if (!resolvedFolder(path, true, folder)) {
        return false;
    }
    for (int i = 0; i < g_system_folders.count; ++i) {
        if (strcmp(g_system_folders.folders[i], folder) == 0) {
            return true;
        }
    }
    return false;
}

bool platformFileVersion(const char*, char*, size_t, char*, size_t) {
    return false;
}

bool linuxSystemLibraryFolder(int index, char* folder, size_t folder_size, bool* from_cache) {
    gatherSystemFolders();
    if (index < 0 || index >= g_system_folders.count) {
        return false;
    }
    *from_cache = g_system_folders.cached[index];
    const int length = snprintf(folder, folder_size, "%s", g_system_folders.folders[index]);
    return length > 0 && static_cast<size_t>(length) < folder_size;
}
