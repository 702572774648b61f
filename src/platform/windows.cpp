// Windows backend: console and file primitives.
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace {

// A static initialiser and nothing to destroy: no exit-time teardown can invalidate it while a
// library thread still delivers frames (a std::mutex would be destroyed at exit).
SRWLOCK g_lock = SRWLOCK_INIT;

// The folder the process started in, ending in a separator, from platformPrepareProcess on;
// empty until then (names are then relative to the current directory).
wchar_t g_start_directory[MAX_PATH] = L"";

// Text for a console goes through its wide output, so that it shows every character whatever
// the console's code page; a file or a pipe gets the UTF-8 bytes.
bool writeConsoleUtf8(HANDLE console, const char* text, size_t length) {
    constexpr size_t kChunkBytes = 1024;
    wchar_t wide[kChunkBytes];
    while (length > 0) {
        size_t chunk = length < kChunkBytes ? length : kChunkBytes;
        // Never split a character: back up to the start of the one that would be cut.
        while (chunk < length && chunk > 0 &&
               (static_cast<unsigned char>(text[chunk]) & 0xC0) == 0x80) {
            --chunk;
        }
        if (chunk == 0) {
            chunk = length < kChunkBytes ? length : kChunkBytes;
        }
        // Bytes that are no UTF-8 show as U+FFFD: this is for the eye, not a path.
        const int count = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(chunk), wide,
                                              static_cast<int>(kChunkBytes));
        const wchar_t* next = wide;
        DWORD left = count > 0 ? static_cast<DWORD>(count) : 0;
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) {
                return false;
            }
            next += written;
            left -= written;
        }
        text += chunk;
        length -= chunk;
    }
    return true;
}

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

void (*g_exit_handler)(int status, bool status_known) = nullptr;

DWORD WINAPI runThreadEntry(LPVOID entry) {
    reinterpret_cast<void (*)()>(entry)();
    return 0;
}

// The C runtime's atexit hands over no status.
void callExitHandler() {
    g_exit_handler(0, false);
}

void describeError(DWORD error, char* reason, size_t reason_size) {
    describeSystemError(error, reason, reason_size);
}

bool isAbsolutePath(const char* name) {
    const bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
                       name[1] == ':';
    return drive || name[0] == '\\' || name[0] == '/';
}

// `name` (UTF-8) in the start folder, or `name` itself when it is a full path, as a wide path of
// at most MAX_PATH characters (the file calls' limit); false, with a reason, otherwise.
bool startPath(const char* name, wchar_t* path, size_t path_chars, char* reason,
               size_t reason_size) {
    const wchar_t* folder = isAbsolutePath(name) ? L"" : g_start_directory;
    const size_t folder_length = wcslen(folder);
    if (folder_length >= path_chars) {
        describeError(ERROR_FILENAME_EXCED_RANGE, reason, reason_size);
        return false;
    }
    memcpy(path, folder, folder_length * sizeof(wchar_t));
    if (!utf8ToWide(name, path + folder_length, path_chars - folder_length)) {
        const bool valid =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) > 0;
        describeError(valid ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME, reason, reason_size);
        return false;
    }
    return true;
}

}  // namespace

void platformPrepareProcess() {
    // A write into a closed pipe fails with an error and no signal: nothing to do for that.
    // Some libraries change the current directory to find their own files; the snapshot files
    // still go where the run started.
    constexpr DWORD kRoom = sizeof g_start_directory / sizeof g_start_directory[0];
    DWORD length = GetCurrentDirectoryW(kRoom, g_start_directory);
    if (length == 0 || length + 1 >= kRoom) {
        g_start_directory[0] = '\0';
        return;
    }
    if (g_start_directory[length - 1] != L'\\' && g_start_directory[length - 1] != L'/') {
        g_start_directory[length] = L'\\';
        g_start_directory[length + 1] = L'\0';
    }
}

void platformLock() {
    AcquireSRWLockExclusive(&g_lock);
}

void platformUnlock() {
    ReleaseSRWLockExclusive(&g_lock);
}

bool platformWriteStdout(const char* text, size_t length) {
    return writeAll(1, text, length);
}

bool platformWriteStderr(const char* text, size_t length) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        return writeConsoleUtf8(handle, text, length);
    }
    return writeAll(2, text, length);
}

uint32_t platformProcessId() {
    return GetCurrentProcessId();
}

PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size) {
    *name_taken = false;
    wchar_t path[MAX_PATH];
    if (!startPath(name, path, MAX_PATH, reason, reason_size)) {
        return kNoPlatformFile;
    }
    // CREATE_NEW: never an existing file, nor through a link.
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        describeError(error, reason, reason_size);
        return kNoPlatformFile;
    }
    return reinterpret_cast<PlatformFile>(file);
}

bool platformWriteFile(PlatformFile file, const uint8_t* bytes, size_t size, char* reason,
                       size_t reason_size) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) {
            describeError(GetLastError(), reason, reason_size);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

PlatformFile platformOpenFileForReading(const char* name, uint64_t* size) {
    wchar_t path[MAX_PATH];
    if (!startPath(name, path, MAX_PATH, nullptr, 0)) {
        return kNoPlatformFile;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNoPlatformFile;
    }
    LARGE_INTEGER file_size;
    if (!GetFileSizeEx(file, &file_size) || file_size.QuadPart < 0) {
        CloseHandle(file);
        return kNoPlatformFile;
    }
    *size = static_cast<uint64_t>(file_size.QuadPart);
    return reinterpret_cast<PlatformFile>(file);
}

bool platformReadFileAt(PlatformFile file, uint64_t offset, void* out, size_t size) {
    char* bytes = static_cast<char*>(out);
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD read = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(file), bytes, chunk, &read, &at) || read == 0) {
            return false;
        }
        bytes += read;
        offset += read;
        size -= read;
    }
    return true;
}

bool platformCloseFile(PlatformFile file, char* reason, size_t reason_size) {
    if (CloseHandle(reinterpret_cast<HANDLE>(file))) {
        return true;
    }
    describeError(GetLastError(), reason, reason_size);
    return false;
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    wchar_t from_path[MAX_PATH];
    wchar_t to_path[MAX_PATH];
    if (!startPath(from, from_path, MAX_PATH, reason, reason_size) ||
        !startPath(to, to_path, MAX_PATH, reason, reason_size)) {
        return false;
    }
    // While another process replaces the same file (a second run in this folder), Windows
    // refuses with access denied or a sharing violation for the moment that takes: try again
    // for up to half a second before calling it a failure.
    constexpr int kReplaceTries = 50;
    constexpr DWORD kReplaceRetryMs = 10;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
        if (MoveFileExW(from_path, to_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(kReplaceRetryMs);
    }
    describeError(error, reason, reason_size);
    return false;
}

void platformRemoveFile(const char* name) {
    wchar_t path[MAX_PATH];
    if (startPath(name, path, MAX_PATH, nullptr, 0)) {
        DeleteFileW(path);
    }
}

bool utf8ToWide(const char* text, wchar_t* out, size_t out_chars) {
    if (out_chars == 0 || out_chars > 0x7fffffff) {
        return false;
    }
    if (text[0] == '\0') {
        out[0] = L'\0';
        return true;
    }
    // With the terminating null (length -1), so that the result is terminated.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out,
                               static_cast<int>(out_chars)) > 0;
}

bool wideToUtf8(const wchar_t* text, size_t length, char* out, size_t out_size) {
    if (out_size == 0 || length > 0x7fffffff || out_size > 0x7fffffff) {
        return false;
    }
    if (length == 0) {
        out[0] = '\0';
        return true;
    }
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out,
                            static_cast<int>(out_size - 1), nullptr, nullptr);
    if (written <= 0) {
        out[0] = '\0';
        return false;
    }
    out[written] = '\0';
    return true;
}

void describeSystemError(DWORD error, char* reason, size_t reason_size) {
    if (reason == nullptr || reason_size == 0) {
        return;
    }
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text / sizeof text[0], nullptr);
    // System messages end in "\r\n"; the caller adds its own line end.
    while (length > 0 &&
           (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0 || !wideToUtf8(text, length, reason, reason_size)) {
        snprintf(reason, reason_size, "error %lu", static_cast<unsigned long>(error));
    }
}

bool platformStartThread(void (*entry)()) {
    HANDLE thread =
        CreateThread(nullptr, 0, runThreadEntry, reinterpret_cast<LPVOID>(entry), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    CloseHandle(thread);  // detached: it runs until the process ends
    return true;
}

void platformEndProcessNow(int status) {
    // Not ExitProcess: that would detach every DLL, running the stuck library's teardown.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) {
        Sleep(INFINITE);
    }
}

void platformOnProcessExit(void (*handler)(int status, bool status_known)) {
    g_exit_handler = handler;
    // Seen when the C runtime's exit runs (a library's exit(2) too); an ExitProcess is not.
    atexit(callExitHandler);
}
