#include "fake_loader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/library_loader.h"

std::vector<FakeFolder> g_fake_folders;
std::vector<std::string> g_fake_builtin_dlls;
int g_fake_locations = 0;
std::string g_fake_current_folder;

namespace {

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

bool platformLibrariesArePeImages() {
    return true;
}

uint16_t platformOwnPeMachine() {
    return 0x8664;
}

bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind) {
    if (index < 0 || static_cast<size_t>(index) >= g_fake_folders.size())
        return false;
    *kind = g_fake_folders[index].kind;
    return copyOut(g_fake_folders[index].path, folder, folder_size);
}

// Letter case aside, as on Windows.
bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() &&
            equalIgnoringCase(entry.path().filename().string(), file_name)) {
            return copyOut(entry.path().string(), path, path_size);
        }
    }
    return false;
}

LibraryLookup platformLocateLibrary(const char* name, char* path, size_t path_size,
                                    uint32_t* error_code) {
    ++g_fake_locations;
    *error_code = 0;
    std::string system_folder;
    for (const FakeFolder& folder : g_fake_folders) {
        if (folder.kind == LibraryFolderKind::system)
            system_folder = folder.path;
        if (!folder.path.empty() &&
            platformFileInFolder(folder.path.c_str(), name, path, path_size))
            return LibraryLookup::found;
    }
    for (const std::string& builtin : g_fake_builtin_dlls) {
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
