// What a diagnosis of a failed load asks of the platform: where its loader searches, what it
// finds there, and its words for an error. Windows' libraries are PE images, examined further;
// Linux answers where its loader searches, and that there is nothing more to examine.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether libraries are PE images (Windows): only then is a failed load examined further.
bool platformLibrariesArePeImages();
// The PE machine type of this process (0x8664 on x64 Windows).
uint16_t platformOwnPeMachine();

// Windows: program, sdk, system, windows, path (PATH). Linux: program, sdk, library_path
// (LD_LIBRARY_PATH), loader_cache (a folder of a library the loader's cache lists),
// loader_default (the loader's default folders).
enum class LibraryFolderKind {
    program,
    sdk,
    system,
    windows,
    path,
    library_path,
    loader_cache,
    loader_default
};
// The `index`-th folder searched for a library loaded by name, in the platform's order; false
// past the last one. The directory set with platformSetLibraryDirectory comes as kind `sdk` with
// an empty `folder`: the caller, who set it, knows it. Every PATH entry comes, however many and
// however long; one that does not fit `folder` comes empty. Paths are UTF-8 on every platform.
bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind);
// Whether the loader searches `folder`, the SDK folder the harness set: on Windows always; on
// Linux only a path of its own (from '/'), never the Windows folder compiled into the harness.
bool platformSdkFolderSearched(const char* folder);
// Joins `folder` and `file_name` into `path`; true when a file of that name is there.
bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size);
// The folders looked into one level down, at most: an SDK keeps a few, never thousands.
constexpr int kMostSubfoldersLooked = 256;
// Looks for `file_name` one folder down from `folder`, in each folder directly inside it (the
// first kMostSubfoldersLooked the system lists); the first found, its path into `path`.
bool platformFileInSubfolder(const char* folder, const char* file_name, char* path,
                             size_t path_size);
// Whether the loader searches `folder` for `file_name`: false when the joined path would be longer
// than it takes (kPlatformPathUnits - 1 UTF-16 units, platform/files.h), which the file calls
// here cannot open either. `units` receives the joined path's length in UTF-16 units.
bool platformPathInReach(const char* folder, const char* file_name, size_t* units);

enum class LibraryLookup { found, not_found, could_not_tell };
// Where the platform's own loader finds the library `name`, without running any of its code or
// loading what it needs: found (its path), not found, or could not tell (`error_code` says why).
LibraryLookup platformLocateLibrary(const char* name, char* path, size_t path_size,
                                    uint32_t* error_code);

// The system's own words for a load error code, in UTF-8 and without a line end; false when it
// has none.
bool platformLoadErrorText(uint32_t error_code, char* text, size_t text_size);
// The current folder, in UTF-8. Once a library directory is set, Windows no longer searches it.
bool platformCurrentFolder(char* folder, size_t folder_size);
