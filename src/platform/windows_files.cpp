// Windows backend: the files of the run, in the folder it started in.
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <atomic>

#include "platform/files.h"
#include "platform/windows_text.h"

static_assert(kPlatformPathUnits == MAX_PATH, "the file calls here take MAX_PATH units");

namespace {

// The folder the process started in, ending in a separator, from platformRememberStartFolder on;
// empty until then (names are then relative to the current directory).
wchar_t g_start_directory[MAX_PATH] = L"";

// The unfinished file: its full path, in one of two slots, so that a reader (the crash filter,
// another thread ending the process) never meets a path half written over. This process's own:
// no other process takes a path from it.
struct UnfinishedFileRecord {
    std::atomic<int> slot;
    alignas(8) char names[2][2 * kPlatformPathUnits];
};
UnfinishedFileRecord g_own_unfinished = {{-1}, {}};
UnfinishedFileRecord* g_unfinished = &g_own_unfinished;
int g_next_unfinished_slot = 0;
static_assert(sizeof g_own_unfinished.names[0] >= MAX_PATH * sizeof(wchar_t), "a full path");

wchar_t* unfinishedPath(int slot) {
    return reinterpret_cast<wchar_t*>(g_unfinished->names[slot]);
}

void forgetUnfinished(const wchar_t* path) {
    const int slot = g_unfinished->slot.load();
    if (slot >= 0 && wcscmp(unfinishedPath(slot), path) == 0) {
        g_unfinished->slot.store(-1);
    }
}

// Marks an open file to be deleted when its last handle closes, or clears the mark: a process
// that ends while the file is marked, however it ends, leaves nothing behind.
bool markForDeletion(HANDLE file, bool delete_it) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = delete_it ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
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
        describeSystemError(ERROR_FILENAME_EXCED_RANGE, reason, reason_size);
        return false;
    }
    memcpy(path, folder, folder_length * sizeof(wchar_t));
    if (!utf8ToWide(name, path + folder_length, path_chars - folder_length)) {
        const bool valid =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) > 0;
        describeSystemError(valid ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME, reason,
                            reason_size);
        return false;
    }
    return true;
}

// While another process replaces the same file (a second run in this folder), Windows refuses
// with access denied or a sharing violation for the moment that takes: `attempt` is tried again
// for up to half a second before it counts as a failure. Returns ERROR_SUCCESS or the last error.
template <typename Attempt>
DWORD retryWhileAnotherRunReplaces(Attempt attempt) {
    constexpr int kReplaceTries = 50;
    constexpr DWORD kReplaceRetryMs = 10;
    DWORD error = ERROR_SUCCESS;
    for (int tries = 0; tries < kReplaceTries; ++tries) {
        if (attempt()) {
            return ERROR_SUCCESS;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(kReplaceRetryMs);
    }
    return error;
}

}  // namespace

void platformRememberStartFolder() {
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

bool platformStartFolderPath(char* path, size_t path_size) {
    if (path_size == 0) {
        return false;
    }
    size_t length = wcslen(g_start_directory);
    // "C:\" stays as it is; "C:\bringup\" loses its separator.
    if (length > 3 &&
        (g_start_directory[length - 1] == L'\\' || g_start_directory[length - 1] == L'/')) {
        --length;
    }
    if (length == 0 || !wideToUtf8(g_start_directory, length, path, path_size)) {
        path[0] = '\0';
        return false;
    }
    return true;
}

PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size) {
    *name_taken = false;
    wchar_t path[MAX_PATH];
    if (!startPath(name, path, MAX_PATH, reason, reason_size)) {
        return kNoPlatformFile;
    }
    // Named before it exists: whoever ends the process from now on removes it.
    const int slot = g_next_unfinished_slot;
    g_next_unfinished_slot = 1 - slot;
    wcscpy(unfinishedPath(slot), path);
    g_unfinished->slot.store(slot);
    // CREATE_NEW: never an existing file, nor through a link. Shared for deletion alone, so that
    // it can be removed while it is still being written (platformRemoveUnfinishedFile); DELETE,
    // to mark it for deletion and to rename it through its handle.
    HANDLE file = CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        describeSystemError(error, reason, reason_size);
        g_unfinished->slot.store(-1);
        return kNoPlatformFile;
    }
    // Refused, the unfinished file's record still removes it on every ending the harness sees.
    markForDeletion(file, true);
    return reinterpret_cast<PlatformFile>(file);
}

bool platformWriteFile(PlatformFile file, const uint8_t* bytes, size_t size, char* reason,
                       size_t reason_size) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) {
            describeSystemError(GetLastError(), reason, reason_size);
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
    describeSystemError(GetLastError(), reason, reason_size);
    return false;
}

bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size) {
    wchar_t from_path[MAX_PATH];
    wchar_t to_path[MAX_PATH];
    if (!startPath(from, from_path, MAX_PATH, reason, reason_size) ||
        !startPath(to, to_path, MAX_PATH, reason, reason_size)) {
        return false;
    }
    const DWORD error = retryWhileAnotherRunReplaces([&] {
        return MoveFileExW(from_path, to_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (error == ERROR_SUCCESS) {
        forgetUnfinished(from_path);
        return true;
    }
    describeSystemError(error, reason, reason_size);
    return false;
}

bool platformPlaceNewFile(PlatformFile file, const char* name, const char* final_name, char* reason,
                          size_t reason_size) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    wchar_t from_path[MAX_PATH];
    wchar_t to_path[MAX_PATH];
    if (!startPath(name, from_path, MAX_PATH, reason, reason_size) ||
        !startPath(final_name, to_path, MAX_PATH, reason, reason_size)) {
        return false;
    }
    // FILE_RENAME_INFO ends in the new name, of any length: room for MAX_PATH characters.
    union {
        FILE_RENAME_INFO info;
        unsigned char bytes[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(wchar_t)];
    } rename = {};
    const size_t to_length = wcslen(to_path);
    rename.info.ReplaceIfExists = TRUE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = static_cast<DWORD>(to_length * sizeof(wchar_t));
    memcpy(rename.info.FileName, to_path, (to_length + 1) * sizeof(wchar_t));
    if (!markForDeletion(handle, false)) {
        describeSystemError(GetLastError(), reason, reason_size);
        return false;
    }
    const DWORD error = retryWhileAnotherRunReplaces(
        [&] { return SetFileInformationByHandle(handle, FileRenameInfo, &rename, sizeof rename); });
    if (error == ERROR_SUCCESS) {
        forgetUnfinished(from_path);
        return true;
    }
    markForDeletion(handle, true);
    describeSystemError(error, reason, reason_size);
    return false;
}

void platformDiscardNewFile(PlatformFile file, const char* name) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
    platformRemoveFile(name);
}

void platformRemoveFile(const char* name) {
    wchar_t path[MAX_PATH];
    if (startPath(name, path, MAX_PATH, nullptr, 0)) {
        DeleteFileW(path);
        forgetUnfinished(path);
    }
}

void platformRemoveUnfinishedFile() {
    const int slot = g_unfinished->slot.exchange(-1);
    if (slot >= 0) {
        DeleteFileW(unfinishedPath(slot));
    }
}
