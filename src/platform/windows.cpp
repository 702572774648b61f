// Windows backend: the real Win32 library loader, console and file primitives.
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

bool writeAll(int descriptor, const char* text, size_t length) {
    // _write in text mode turns "\n" into "\r\n" as the console and redirected files expect;
    // a line of the tool's is far below its chunk size, so one print stays one write.
    while (length > 0) {
        unsigned int chunk = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        int written = _write(descriptor, text, chunk);
        if (written <= 0) {
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void platformPrepareProcess() {
    // Nothing to do: a write into a closed pipe fails with an error and no signal.
}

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

bool platformWriteStdout(const char* text, size_t length) {
    return writeAll(1, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    return writeAll(2, text, length);
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DWORD error = GetLastError();
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, reason, static_cast<DWORD>(reason_size), nullptr);
    // System messages end in "\r\n"; the caller adds its own line end.
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                          reason[length - 1] == ' ')) {
        reason[--length] = '\0';
    }
    if (length == 0) {
        snprintf(reason, reason_size, "error %lu", static_cast<unsigned long>(error));
    }
    return false;
}
