// Windows backend: what a diagnosis of a failed load asks of the Win32 loader and the system.
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/library_loader.h"
#include "platform/library_search.h"
#include "platform/windows_loader.h"
#include "platform/windows_text.h"

namespace {

// The `index`-th non-empty entry of PATH, of any length, in UTF-8. An entry that does not fit
// `out`, or is no valid UTF-16, comes out empty, so that the entries after it still come.
bool pathEntry(int index, char* out, size_t out_size) {
    static wchar_t path[kLongestWideText];
    const DWORD path_length = GetEnvironmentVariableW(L"PATH", path, kLongestWideText);
    if (path_length == 0 || path_length >= kLongestWideText) {
        return false;
    }
    int seen = 0;
    const wchar_t* next = path;
    while (*next != L'\0') {
        const wchar_t* end = wcschr(next, L';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - next) : wcslen(next);
        if (length > 0) {
            if (seen == index) {
                if (!wideToUtf8(next, length, out, out_size)) {
                    out[0] = '\0';
                }
                return true;
            }
            ++seen;
        }
        next += length;
        if (*next == L';') {
            ++next;
        }
    }
    return false;
}

}  // namespace

bool platformLibrariesArePeImages() {
    return true;
}

uint16_t platformOwnPeMachine() {
    const HMODULE program = GetModuleHandleA(nullptr);
    const BYTE* base = reinterpret_cast<const BYTE*>(program);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->FileHeader.Machine;
}

// The order of LoadLibrary for a name without a path, once a DLL directory is set: the
// program's folder, that directory, the system folder, the Windows folder, then PATH.
bool platformLibrarySearchFolder(int index, char* folder, size_t folder_size,
                                 LibraryFolderKind* kind) {
    if (folder_size == 0) {
        return false;
    }
    wchar_t wide[MAX_PATH];
    switch (index) {
        case 0: {
            *kind = LibraryFolderKind::program;
            if (!moduleFileName(nullptr, folder, folder_size)) {
                return false;
            }
            char* last_separator = strrchr(folder, '\\');
            if (last_separator != nullptr) {
                *last_separator = '\0';
            }
            return true;
        }
        case 1:
            *kind = LibraryFolderKind::sdk;  // the DLL directory: the caller's own
            folder[0] = '\0';
            return true;
        case 2: {
            *kind = LibraryFolderKind::system;
            const UINT length = GetSystemDirectoryW(wide, MAX_PATH);
            return length > 0 && length < MAX_PATH && wideToUtf8(wide, length, folder, folder_size);
        }
        case 3: {
            *kind = LibraryFolderKind::windows;
            const UINT length = GetWindowsDirectoryW(wide, MAX_PATH);
            return length > 0 && length < MAX_PATH && wideToUtf8(wide, length, folder, folder_size);
        }
        default:
            *kind = LibraryFolderKind::path;
            return index >= 4 && pathEntry(index - 4, folder, folder_size);
    }
}

bool platformSdkFolderSearched(const char*) {
    return true;
}

bool platformFileInFolder(const char* folder, const char* file_name, char* path, size_t path_size) {
    const size_t folder_length = strlen(folder);
    const bool separator_needed =
        folder_length > 0 && folder[folder_length - 1] != '\\' && folder[folder_length - 1] != '/';
    const int length =
        snprintf(path, path_size, "%s%s%s", folder, separator_needed ? "\\" : "", file_name);
    if (length <= 0 || static_cast<size_t>(length) >= path_size) {
        return false;
    }
    wchar_t wide[MAX_PATH];
    if (!utf8ToWide(path, wide, MAX_PATH)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool platformFileInSubfolder(const char* folder, const char* file_name, char* path,
                             size_t path_size) {
    wchar_t pattern[MAX_PATH];
    char joined[kPlatformPathBytes];
    const int length = snprintf(joined, sizeof joined, "%s\\*", folder);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof joined ||
        !utf8ToWide(joined, pattern, MAX_PATH)) {
        return false;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found,
                                           FindExSearchLimitToDirectories, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool hit = false;
    int looked = 0;
    char name[kPlatformPathBytes];
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0 ||
            !wideToUtf8(found.cFileName, wcslen(found.cFileName), name, sizeof name)) {
            continue;
        }
        const int joined_length = snprintf(joined, sizeof joined, "%s\\%s", folder, name);
        hit = joined_length > 0 && static_cast<size_t>(joined_length) < sizeof joined &&
              platformFileInFolder(joined, file_name, path, path_size);
    } while (!hit && ++looked < kMostSubfoldersLooked && FindNextFileW(search, &found));
    // Only a listing: nothing is lost whatever its close says.
    static_cast<void>(FindClose(search));
    return hit;
}

bool platformPathInReach(const char* folder, const char* file_name, size_t* units) {
    // Each counted with its terminating null; the separator takes the folder's null's place.
    const int folder_units = MultiByteToWideChar(CP_UTF8, 0, folder, -1, nullptr, 0);
    const int name_units = MultiByteToWideChar(CP_UTF8, 0, file_name, -1, nullptr, 0);
    if (folder_units <= 0 || name_units <= 0) {
        *units = 0;
        return false;
    }
    const size_t folder_length = strlen(folder);
    const bool separator_needed =
        folder_length > 0 && folder[folder_length - 1] != '\\' && folder[folder_length - 1] != '/';
    *units = static_cast<size_t>(folder_units - 1) + (separator_needed ? 1 : 0) +
             static_cast<size_t>(name_units - 1);
    return *units < kPlatformPathUnits;
}

// DONT_RESOLVE_DLL_REFERENCES maps the DLL without calling its entry point or loading what it
// imports, so nothing of it runs. The process ends soon after a failed load, so the mapping is
// released at once.
LibraryLookup platformLocateLibrary(const char* name, char* path, size_t path_size,
                                    uint32_t* error_code) {
    wchar_t wide_name[MAX_PATH];
    if (!utf8ToWide(name, wide_name, MAX_PATH)) {
        *error_code = ERROR_INVALID_NAME;
        return LibraryLookup::could_not_tell;
    }
    DWORD error = 0;
    HMODULE library = loadQuietly(LoadLibraryExW, wide_name, DONT_RESOLVE_DLL_REFERENCES, &error);
    if (library == nullptr) {
        *error_code = static_cast<uint32_t>(error);
        return error == ERROR_MOD_NOT_FOUND ? LibraryLookup::not_found
                                            : LibraryLookup::could_not_tell;
    }
    const bool named = platformLoadedLibraryPath(library, path, path_size);
    FreeLibrary(library);
    *error_code = 0;
    return named ? LibraryLookup::found : LibraryLookup::could_not_tell;
}

bool platformLoadErrorText(uint32_t error_code, char* text, size_t text_size) {
    return systemErrorText(static_cast<DWORD>(error_code), text, text_size);
}

bool platformCurrentFolder(char* folder, size_t folder_size) {
    static wchar_t wide[kLongestWideText];
    const DWORD length = GetCurrentDirectoryW(kLongestWideText, wide);
    if (length == 0 || length >= kLongestWideText) {
        return false;
    }
    // "C:\" keeps its separator; any other folder comes without one, as the search folders do.
    const DWORD trimmed = length > 3 && wide[length - 1] == L'\\' ? length - 1 : length;
    return wideToUtf8(wide, trimmed, folder, folder_size);
}
