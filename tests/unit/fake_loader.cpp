/*
 * Stands in for the platform's library loader with state the tests fill in, kept in globals that
 * resetFakeLoader empties. Nothing is ever loaded: platformLoadLibrary always fails and no symbol
 * or loaded path is found, so only the search functions matter. platformLocateLibrary walks
 * g_fake_folders in order, checking each path's length with platformPathInReach and the real disk
 * with platformFileInFolder, then falls back to the built-in names. Every string leaves through
 * copyOut, which refuses rather than truncates.
 */
#include "fake_loader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/library_loader.h"
#include "platform/loaded_modules.h"

std::vector<FakeFolder> g_fake_folders;
std::vector<std::string> g_fake_builtin_dlls;
int g_fake_locations = 0;
std::string g_fake_current_folder;
std::vector<std::string> g_fake_modules;
std::vector<std::string> g_fake_system_library_folders;
std::vector<FakeVersion> g_fake_versions;

namespace {

// Byte by byte with std::tolower, so only ASCII letters fold; the cast keeps bytes above 0x7f from
// reaching tolower as negative values.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Copies text with its terminator only when both fit: a 4-letter text needs out_size 5 or more,
// and a refusal leaves out untouched.
bool copyOut(const std::string& text, char* out, size_t out_size) {
    if (text.size() >= out_size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

void resetFakeLoader() {
    g_fake_folders.clear();
    g_fake_builtin_dlls.clear();
    g_fake_locations = 0;
    g_fake_current_folder.clear();
    g_fake_modules.clear();
    g_fake_system_library_folders.clear();
    g_fake_versions.clear();
}

void platformSetLibraryDirectory(const char*) {}

void* platformLoadLibrary(const char*, uint32_t* error_code, char* reason, size_t reason_size) {
    *error_code = 126;
    if (reason_size > 0)
        reason[0] = '\0';
    return nullptr;
}

void* platformFindSymbol(void*, const char*) {
    return nullptr;
}

bool platformLoadedLibraryPath(void*, char*, size_t) {
    return false;
}

void platformPathToLoad(const char* file_name, char* path, size_t path_size) {
    std::snprintf(path, path_size, "%s", file_name);
}

bool platformLibrariesArePeImages() {
    return true;
}

uint16_t platformOwnPeMachine() {
    return 0x8664;
}

// A folder too long for `folder` comes empty, as the real loaders give it.
bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind) {
    // The kind is given even when the path does not fit; only an index outside the list or a
    // zero-sized buffer returns false.
    if (index < 0 || static_cast<size_t>(index) >= g_fake_folders.size() || folder_size == 0)
        return false;
    *kind = g_fake_folders[index].kind;
    if (!copyOut(g_fake_folders[index].path, folder, folder_size))
        folder[0] = '\0';
    return true;
}

bool platformSdkFolderSearched(const char*) {
    return true;
}

// The path is joined whether or not the file is there; names compare letter case aside, as on
// Windows.
bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size) {
    // The joined path is written first, so a miss still leaves it in path; a hit overwrites it
    // with the name as the folder spells it. A missing or unreadable folder sets error and yields
    // no entries.
    if (!copyOut((std::filesystem::path(folder) / file_name).string(), path, path_size))
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() &&
            equalIgnoringCase(entry.path().filename().string(), file_name)) {
            return copyOut(entry.path().string(), path, path_size);
        }
    }
    return false;
}

bool platformFileInSubfolder(const char* folder, const char* file_name, char* path,
                             size_t path_size) {
    std::error_code error;
    int looked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // looked counts directories only, so just the first kMostSubfoldersLooked of them, in the
        // filesystem's listing order, are searched.
        if (!entry.is_directory() || looked++ >= kMostSubfoldersLooked)
            continue;
        if (platformFileInFolder(entry.path().string().c_str(), file_name, path, path_size))
            return true;
    }
    return false;
}

// Windows' rule: UTF-16 units, a character beyond the Basic Multilingual Plane (4 bytes of UTF-8)
// taking two.
bool platformPathInReach(const char* folder, const char* file_name, size_t* units) {
    const std::string path = (std::filesystem::path(folder) / file_name).string();
    *units = 0;
    // Continuation bytes (10xxxxxx) add nothing; each lead byte adds one unit, two from 0xf0 up:
    // "ab" then a 4-byte character is 4 units.
    for (unsigned char byte : path) {
        if ((byte & 0xc0) != 0x80)
            *units += byte >= 0xf0 ? 2 : 1;
    }
    return *units < kPlatformPathUnits;
}

LibraryLookup platformLocateLibrary(const char* name, char* path, size_t path_size,
                                    uint32_t* error_code) {
    ++g_fake_locations;
    *error_code = 0;
    std::string system_folder;
    size_t units = 0;
    // system_folder keeps the last system folder passed, for the built-in fallback; empty paths
    // (the SDK folder) are skipped.
    for (const FakeFolder& folder : g_fake_folders) {
        if (folder.kind == LibraryFolderKind::system)
            system_folder = folder.path;
        if (!folder.path.empty() && platformPathInReach(folder.path.c_str(), name, &units) &&
            platformFileInFolder(folder.path.c_str(), name, path, path_size))
            return LibraryLookup::found;
    }
    for (const std::string& builtin : g_fake_builtin_dlls) {
        // A built-in name is reported in its own letter case under the system folder, or under "/"
        // alone when none was listed.
        if (equalIgnoringCase(builtin, name) &&
            copyOut(system_folder + "/" + builtin, path, path_size))
            return LibraryLookup::found;
    }
    *error_code = 126;
    return LibraryLookup::not_found;
}

// Words of its own for every code, so that a test sees where they go.
bool platformLoadErrorText(uint32_t error_code, char* text, size_t text_size) {
    return copyOut("the system's text for " + std::to_string(error_code), text, text_size);
}

bool platformCurrentFolder(char* folder, size_t folder_size) {
    return !g_fake_current_folder.empty() && copyOut(g_fake_current_folder, folder, folder_size);
}

// Returns the full count even past capacity: with 3 modules and capacity 2, identities 1 and 2 are
// written and 3 comes back.
int platformLoadedModules(uintptr_t* modules, int capacity) {
    const int count = static_cast<int>(g_fake_modules.size());
    for (int i = 0; i < count && i < capacity; ++i)
        modules[i] = static_cast<uintptr_t>(i + 1);
    return count;
}

bool platformLoadedModulePath(uintptr_t module, char* path, size_t path_size) {
    return module >= 1 && module <= g_fake_modules.size() &&
           copyOut(g_fake_modules[module - 1], path, path_size);
}

bool platformInSystemLibraryFolder(const char* path) {
    // Only the parent folder is compared, whole and letter case aside; a file in a subfolder of a
    // system folder does not count.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    for (const std::string& system : g_fake_system_library_folders) {
        if (equalIgnoringCase(system, folder))
            return true;
    }
    return false;
}

bool platformFileVersion(const char* path, char* version, size_t version_size, char* product,
                         size_t product_size) {
    for (const FakeVersion& entry : g_fake_versions) {
        // Paths match exactly, letter case included, and the first entry wins; a product that does
        // not fit fails the call after version is written.
        if (entry.path == path)
            return copyOut(entry.version, version, version_size) &&
                   copyOut(entry.product, product, product_size);
    }
    return false;
}
