/*
 * Walks, in order, the folders the platform says a library search takes, putting the harness's SDK
 * folder in the SDK entry where the platform searches it, and answers questions about that list:
 * whether a folder comes earlier or at all, whether a path lies directly in a system folder, and
 * which folder first holds a name. Each function walks the list again from index 0 through
 * searchFolder, using g_walk.folder or g_walk.earlier as scratch. startSearchFolders must run
 * after startWalkStorage and before isInSystemFolder.
 */
#include "diagnosis/search_folders.h"

#include <cstdio>
#include <cstring>

#include "diagnosis/name_compare.h"
#include "diagnosis/walk_storage.h"

void startSearchFolders() {
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        if (kind == LibraryFolderKind::system || kind == LibraryFolderKind::windows) {
            // Slot 0 takes the system folder and slot 1 the Windows folder; a later folder of the
            // same kind overwrites an earlier one.
            std::snprintf(g_walk.system_folders[kind == LibraryFolderKind::system ? 0 : 1],
                          kPlatformPathBytes, "%s", g_walk.folder);
        }
    }
}

bool searchFolder(int index, char* folder, LibraryFolderKind* kind) {
    if (!platformLibrarySearchFolder(index, folder, kPlatformPathBytes, kind)) {
        return false;
    }
    // Left empty, and so skipped, where the loader does not search it (Linux: a Windows path).
    if (*kind == LibraryFolderKind::sdk && platformSdkFolderSearched(g_walk.sdk_folder)) {
        std::snprintf(folder, kPlatformPathBytes, "%s", g_walk.sdk_folder);
    }
    return true;
}

bool searchedBefore(int index, const char* folder) {
    LibraryFolderKind kind;
    // Stops at `index` or at the list's end, whichever comes first; `folder` must not be
    // g_walk.earlier, which each step overwrites.
    for (int before = 0; before < index && searchFolder(before, g_walk.earlier, &kind); ++before) {
        if (equalIgnoringCase(g_walk.earlier, folder)) {
            return true;
        }
    }
    return false;
}

bool isSearched(const char* folder) {
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.earlier, &kind); ++index) {
        if (equalIgnoringCase(g_walk.earlier, folder)) {
            return true;
        }
    }
    return false;
}

bool isInSystemFolder(const char* path) {
    for (const char* folder : g_walk.system_folders) {
        const size_t length = std::strlen(folder);
        // Only files directly inside a folder match: with "C:\Windows\System32",
        // "C:\Windows\System32\a.dll" passes but "C:\Windows\System32\sub\a.dll" fails the strpbrk
        // check. Empty slots never match.
        if (length > 0 && startsWithIgnoringCase(path, folder) &&
            (path[length] == '\\' || path[length] == '/') &&
            std::strpbrk(path + length + 1, "\\/") == nullptr) {
            return true;
        }
    }
    return false;
}

FolderReach folderReach(const char* folder, LibraryFolderKind kind, const char* name,
                        size_t* units) {
    *units = 0;
    if (folder[0] == '\0') {
        return kind == LibraryFolderKind::path ? FolderReach::entry_too_long : FolderReach::skipped;
    }
    return platformPathInReach(folder, name, units) ? FolderReach::searched
                                                    : FolderReach::path_too_long;
}

int pathEntryNumber(int index) {
    int number = 0;
    LibraryFolderKind kind;
    // Counts over the platform's own list, `index` included: kinds system, path, path with index 2
    // give 2.
    for (int at = 0;
         at <= index && platformLibrarySearchFolder(at, g_walk.earlier, kPlatformPathBytes, &kind);
         ++at) {
        number += kind == LibraryFolderKind::path ? 1 : 0;
    }
    return number;
}

bool findInFolders(const char* name, char* path) {
    LibraryFolderKind kind;
    size_t units = 0;
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        if (folderReach(g_walk.folder, kind, name, &units) == FolderReach::searched &&
            platformFileInFolder(g_walk.folder, name, path, kPlatformPathBytes)) {
            return true;
        }
    }
    return false;
}
