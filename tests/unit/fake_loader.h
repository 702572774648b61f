// A loader for the load diagnosis's tests, on any platform: folders and DLL files the test sets
// up, searched in Windows' order, with what the diagnosis asked of it counted.
#pragma once

#include <string>
#include <vector>

#include "platform/library_search.h"

struct FakeFolder {
    LibraryFolderKind kind;
    std::string path;  // empty for the SDK folder, as the real loaders give it
};

extern std::vector<FakeFolder> g_fake_folders;
// Names the system supplies without a file (Wine's built-in DLLs): found in the system folder.
extern std::vector<std::string> g_fake_builtin_dlls;
extern int g_fake_locations;
extern std::string g_fake_current_folder;  // empty: none  // platformLocateLibrary calls

// The modules loaded (their paths; identities are their positions + 1), the folders whose
// libraries are the system's, and the version resources (file version, product) by path.
extern std::vector<std::string> g_fake_modules;
extern std::vector<std::string> g_fake_system_library_folders;
struct FakeVersion {
    std::string path;
    std::string version;
    std::string product;
};
extern std::vector<FakeVersion> g_fake_versions;

void resetFakeLoader();
