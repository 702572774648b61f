// The folders Windows' loader searches for a DLL named without a path, in its order, with the
// library directory the harness set in its place; where a DLL is among them.
#pragma once

#include <cstddef>

#include "platform/library_search.h"

// Remembers the system's own folders (their DLLs are the system's); g_walk.sdk_folder is set.
void startSearchFolders();

// The `index`-th folder searched, into `folder` (kPlatformPathBytes); false past the last. A PATH
// entry too long to be held comes empty.
bool searchFolder(int index, char* folder, LibraryFolderKind* kind);
// Whether a folder before the `index`-th one is `folder` (letter case aside, as on Windows).
bool searchedBefore(int index, const char* folder);
// Whether `folder` is one of those searched.
bool isSearched(const char* folder);
// Whether `path` lies in the system's own folders.
bool isInSystemFolder(const char* path);

// How the loader treats the `index`-th folder (`folder`, as searchFolder gave it) for `name`:
// searched, a PATH entry too long to be held, or a path of `units` UTF-16 units for `name` there,
// more than the loader takes. Empty folders other than PATH entries (the SDK folder unset) are
// `skipped`.
enum class FolderReach { searched, skipped, entry_too_long, path_too_long };
FolderReach folderReach(const char* folder, LibraryFolderKind kind, const char* name,
                        size_t* units);
// The number of the `index`-th folder among the PATH entries, from 1.
int pathEntryNumber(int index);

// The first searched folder that holds `name`, its file into `path` (kPlatformPathBytes).
bool findInFolders(const char* name, char* path);
