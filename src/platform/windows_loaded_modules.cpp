// Windows backend: the modules of the process, from the loader's list, and version resources.
#define PSAPI_VERSION 2  // EnumProcessModules is kernel32's K32EnumProcessModules: no psapi.dll
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
// psapi.h after windows.h, whose types it uses.
#include <psapi.h>

#include "platform/loaded_modules.h"
#include "platform/windows_loader.h"
#include "platform/windows_text.h"

namespace {

constexpr DWORD kMostModules = 1024;
// A version resource is a few KiB; one larger than this is not read.
constexpr DWORD kVersionBytes = 65536;

// Whether `path` lies in `folder` or beneath it, letter case aside (ASCII; the Windows folder's
// name is).
bool beneath(const char* path, const wchar_t* wide_folder, UINT length) {
    char folder[4 * MAX_PATH];
    if (length == 0 || length >= MAX_PATH ||
        !wideToUtf8(wide_folder, length, folder, sizeof folder)) {
        return false;
    }
    const size_t folder_length = strlen(folder);
    return _strnicmp(path, folder, folder_length) == 0 &&
           (path[folder_length] == '\\' || path[folder_length] == '/');
}

// The string `name` of the version resource in `block`, under its first translation, or under
// the usual code pages when it lists none.
bool versionString(const void* block, const wchar_t* name, char* out, size_t out_size) {
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT translations_size = 0;
    Translation tried[3] = {{0x0409, 1200}, {0x0409, 1252}, {0x0000, 1200}};
    int count = 3;
    if (VerQueryValueW(block, L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translations), &translations_size) &&
        translations_size >= sizeof(Translation)) {
        tried[0] = translations[0];
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        wchar_t key[64];
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", tried[i].language, tried[i].code_page,
                 name);
        wchar_t* value = nullptr;
        UINT value_length = 0;
        if (VerQueryValueW(block, key, reinterpret_cast<void**>(&value), &value_length) &&
            value != nullptr && value_length > 0) {
            const size_t length = wcsnlen(value, value_length);
            return length > 0 && wideToUtf8(value, length, out, out_size);
        }
    }
    return false;
}

}  // namespace

int platformLoadedModules(uintptr_t* modules, int capacity) {
    static HMODULE handles[kMostModules];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed)) {
        return 0;
    }
    const DWORD listed =
        needed / sizeof(HMODULE) < kMostModules ? needed / sizeof(HMODULE) : kMostModules;
    const HMODULE program = GetModuleHandleW(nullptr);
    int count = 0;
    for (DWORD i = 0; i < listed; ++i) {
        if (handles[i] == program) {
            continue;
        }
        if (count < capacity) {
            modules[count] = reinterpret_cast<uintptr_t>(handles[i]);
        }
        ++count;
    }
    return count;
}

bool platformLoadedModulePath(uintptr_t module, char* path, size_t path_size) {
    return moduleFileName(reinterpret_cast<HMODULE>(module), path, path_size);
}

bool platformInSystemLibraryFolder(const char* path) {
    wchar_t folder[MAX_PATH];
    return beneath(path, folder, GetSystemDirectoryW(folder, MAX_PATH)) ||
           beneath(path, folder, GetWindowsDirectoryW(folder, MAX_PATH));
}

bool platformFileVersion(const char* path, char* version, size_t version_size, char* product,
                         size_t product_size) {
    static wchar_t wide[kLongestWideText];
    static unsigned char block[kVersionBytes];
    if (!utf8ToWide(path, wide, kLongestWideText)) {
        return false;
    }
    const DWORD size = GetFileVersionInfoSizeW(wide, nullptr);
    if (size == 0 || size > kVersionBytes || !GetFileVersionInfoW(wide, 0, size, block) ||
        !versionString(block, L"FileVersion", version, version_size)) {
        return false;
    }
    if (!versionString(block, L"ProductName", product, product_size) && product_size > 0) {
        product[0] = '\0';
    }
    return true;
}
