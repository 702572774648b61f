// Windows backend: what the loader and the diagnosis's queries share.
#pragma once

#include <stddef.h>
#include <windows.h>

// The longest path or environment value the system hands out, in wide characters.
constexpr DWORD kLongestWideText = 32768;

// Without SEM_FAILCRITICALERRORS, Windows may stop the run on a message box (a DLL the library
// needs lacks an entry point, for example) and wait for a click; this way a load fails with a
// code. The ANSI form loads the library by its ASCII name; the wide one any DLL a library imports.
template <typename Name, typename Load>
HMODULE loadQuietly(Load load, const Name* file_name, DWORD flags, DWORD* error) {
    DWORD previous_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
    HMODULE library = load(file_name, nullptr, flags);
    *error = GetLastError();
    if (mode_set) {
        SetThreadErrorMode(previous_mode, nullptr);
    }
    return library;
}

// The file name of `module` (the program when null), in UTF-8.
bool moduleFileName(HMODULE module, char* path, size_t path_size);
