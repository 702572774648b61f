#include "diagnosis/what_loaded.h"

#include <cstdio>
#include <cstring>

#include "diagnosis/delay_loads.h"
#include "diagnosis/diagnosis_words.h"
#include "diagnosis/name_compare.h"
#include "diagnosis/search_folders.h"
#include "diagnosis/walk_storage.h"
#include "platform/library_search.h"
#include "platform/loaded_modules.h"

namespace {

constexpr int kMostModules = 1024;
// A version string, or a product name: resources hold short ones.
constexpr size_t kVersionTextBytes = 256;

uintptr_t g_modules_before[kMostModules];
int g_modules_before_count = 0;
uintptr_t g_modules_after[kMostModules];

char g_library_folder[kPlatformPathBytes];
char g_version[kVersionTextBytes];
char g_product[kVersionTextBytes];

bool wasThereBefore(uintptr_t module) {
    for (int i = 0; i < g_modules_before_count; ++i) {
        if (g_modules_before[i] == module) {
            return true;
        }
    }
    return false;
}

// The folder of a path, into `folder`: all before its last separator.
void folderOf(const char* path, char* folder) {
    std::snprintf(folder, kPlatformPathBytes, "%s", path);
    char* last = nullptr;
    for (char* at = folder; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\') {
            last = at;
        }
    }
    if (last != nullptr) {
        *last = '\0';
    }
}

// Which of the folders searched holds the module, as the loader found it there; false when none
// does (or the platform names none: Linux).
bool searchedFolderKind(const char* folder, LibraryFolderKind* found) {
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.later, &kind); ++index) {
        if (g_walk.later[0] != '\0' && equalIgnoringCase(g_walk.later, folder)) {
            *found = kind;
            return true;
        }
    }
    return false;
}

void tellLibraryVersion(const char* library_path) {
    if (platformFileVersion(library_path, g_version, sizeof g_version, g_product,
                            sizeof g_product)) {
        sayFileVersion(library_path, g_version, g_product);
    }
}

// Each module the load brought in from outside the library's folder and the system's.
void tellHelpersFromElsewhere(const char* library_path) {
    folderOf(library_path, g_library_folder);
    const int listed = platformLoadedModules(g_modules_after, kMostModules);
    const int count = listed < kMostModules ? listed : kMostModules;
    for (int i = 0; i < count; ++i) {
        const uintptr_t module = g_modules_after[i];
        if (wasThereBefore(module) ||
            !platformLoadedModulePath(module, g_walk.path, kPlatformPathBytes) ||
            platformInSystemLibraryFolder(g_walk.path)) {
            continue;
        }
        folderOf(g_walk.path, g_walk.folder);
        if (equalIgnoringCase(g_walk.folder, g_library_folder)) {
            continue;  // the library itself, and what lies beside it
        }
        LibraryFolderKind kind = LibraryFolderKind::path;
        const bool searched = searchedFolderKind(g_walk.folder, &kind);
        const bool has_version = platformFileVersion(g_walk.path, g_version, sizeof g_version,
                                                     g_product, sizeof g_product);
        sayHelperFromElsewhere(g_walk.path, searched ? &kind : nullptr,
                               has_version ? g_version : nullptr);
    }
}

}  // namespace

void noteModulesBeforeLoad() {
    const int listed = platformLoadedModules(g_modules_before, kMostModules);
    g_modules_before_count = listed < kMostModules ? listed : kMostModules;
}

void tellWhatLoaded(const char* library_path, const char* file_name, const char* sdk_folder) {
    startWalkStorage(file_name, sdk_folder, platformOwnPeMachine());
    startSearchFolders();
    tellLibraryVersion(library_path);
    tellHelpersFromElsewhere(library_path);
    if (platformLibrariesArePeImages()) {
        tellMissingDelayLoads(library_path);
    }
}
