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

// Whether two folders are one, letter case aside (as on Windows) and a separator at the end
// aside (an LD_LIBRARY_PATH entry may end in one).
bool sameFolder(const char* first, const char* second) {
    size_t first_length = std::strlen(first);
    size_t second_length = std::strlen(second);
    while (first_length > 1 &&
           (first[first_length - 1] == '/' || first[first_length - 1] == '\\')) {
        --first_length;
    }
    while (second_length > 1 &&
           (second[second_length - 1] == '/' || second[second_length - 1] == '\\')) {
        --second_length;
    }
    if (first_length != second_length) {
        return false;
    }
    for (size_t at = 0; at < first_length; ++at) {
        if (lowerAscii(first[at]) != lowerAscii(second[at])) {
            return false;
        }
    }
    return true;
}

// Whether `folder` lies somewhere below `above` (letter case aside).
bool inFolderBelow(const char* folder, const char* above) {
    const size_t length = std::strlen(above);
    return length > 0 && startsWithIgnoringCase(folder, above) &&
           (folder[length] == '/' || folder[length] == '\\') && folder[length + 1] != '\0';
}

// Each other copy of the library in a folder the search reaches after the loaded one's: the
// user may have meant it (an LD_LIBRARY_PATH or PATH folder, the SDK folder).
void tellShadowedCopies(const char* library_path) {
    folderOf(library_path, g_library_folder);
    const char* name = library_path;
    for (const char* at = library_path; *at != '\0'; ++at) {
        name = *at == '/' || *at == '\\' ? at + 1 : name;
    }
    LibraryFolderKind loaded_kind = LibraryFolderKind::path;
    const bool loaded_kind_known = searchedFolderKind(g_library_folder, &loaded_kind);
    LibraryFolderKind kind;
    size_t units = 0;
    bool told = false;
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        if (g_walk.folder[0] == '\0' || sameFolder(g_walk.folder, g_library_folder) ||
            folderReach(g_walk.folder, kind, name, &units) != FolderReach::searched ||
            searchedBefore(index, g_walk.folder) ||
            !platformFileInFolder(g_walk.folder, name, g_walk.path, kPlatformPathBytes)) {
            continue;
        }
        sayShadowedCopy(g_walk.path, &kind, library_path,
                        loaded_kind_known ? &loaded_kind : nullptr);
        told = true;
    }
    if (told) {
        sayHowToLoadAnotherCopy();
    }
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
        if (inFolderBelow(g_walk.folder, g_library_folder)) {
            continue;  // the SDK's own, kept in a folder of its own (bin\deps), found on PATH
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
    tellShadowedCopies(library_path);
    tellHelpersFromElsewhere(library_path);
    if (platformLibrariesArePeImages()) {
        tellMissingDelayLoads(library_path);
    }
}
