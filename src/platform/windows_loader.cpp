// Windows backend: the real Win32 library loader.
#include "platform/windows_loader.h"

#include "platform/library_loader.h"
#include "platform/library_search.h"
#include "platform/windows_text.h"

bool moduleFileName(HMODULE module, char* path, size_t path_size) {
    // Only the main thread asks (binding, then a diagnosis): one buffer serves.
    static wchar_t wide[kLongestWideText];
    const DWORD length = GetModuleFileNameW(module, wide, kLongestWideText);
    return length > 0 && length < kLongestWideText && wideToUtf8(wide, length, path, path_size);
}

void platformSetLibraryDirectory(const char* directory) {
    SetDllDirectoryA(directory);
}

// Searches the executable's folder, the folder set with platformSetLibraryDirectory, then the
// system's folders and the path; so are the DLLs the library needs.
void* platformLoadLibrary(const char* file_name, uint32_t* error_code, char* reason,
                          size_t reason_size) {
    DWORD error = 0;
    HMODULE library = loadQuietly(LoadLibraryExA, file_name, 0, &error);
    if (library == nullptr) {
        *error_code = static_cast<uint32_t>(error);
        if (reason_size > 0) {
            reason[0] = '\0';  // the code says it all; the diagnosis says more
        }
    }
    return reinterpret_cast<void*>(library);
}

void platformPathToLoad(const char* file_name, char* path, size_t path_size) {
    uint32_t error_code = 0;
    if (platformLocateLibrary(file_name, path, path_size, &error_code) != LibraryLookup::found) {
        lstrcpynA(path, file_name, static_cast<int>(path_size));
    }
}

const char* platformLibraryStartUpCode() {
    return "DllMain";
}

void* platformFindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool platformLoadedLibraryPath(void* library, char* path, size_t path_size) {
    return moduleFileName(static_cast<HMODULE>(library), path, path_size);
}
