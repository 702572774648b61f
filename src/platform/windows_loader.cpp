// Windows backend: the real Win32 library loader.
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

void platformSetLibraryDirectory(const char* directory) {
    SetDllDirectoryA(directory);
}

bool platformLibraryFileName(const char* windows_name, char* out, size_t out_size) {
    size_t length = strlen(windows_name);
    if (length >= out_size) {
        return false;
    }
    memcpy(out, windows_name, length + 1);
    return true;
}

// Searches the executable's folder, the folder set with platformSetLibraryDirectory, then the
// system's folders and the path; so are the DLLs the library needs.
void* platformLoadLibrary(const char* file_name, uint32_t* error_code) {
    // Without this, Windows may stop the run on a message box (a DLL the library needs lacks an
    // entry point, for example) and wait for a click; this way the load fails with a code.
    DWORD previous_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
    HMODULE library = LoadLibraryA(file_name);
    const DWORD error = GetLastError();
    if (mode_set) {
        SetThreadErrorMode(previous_mode, nullptr);
    }
    if (library == nullptr) {
        *error_code = static_cast<uint32_t>(error);
    }
    return reinterpret_cast<void*>(library);
}

void* platformFindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
