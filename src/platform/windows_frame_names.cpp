/*
 * Names the addresses of a call stack in `process` through the system's dbghelp.dll, whose
 * functions are looked up at run time. Each address is first matched to the module holding it by
 * the process's module list. The folders of those modules, then the plain folders of
 * _NT_SYMBOL_PATH, become the symbol search path. dbghelp then gives each frame's function,
 * offset, file and line. These are kept only when the module has real symbols rather than exports
 * alone. When nothing can be named, why_not says why and count stays 0.
 */
#include "platform/windows_frame_names.h"

#include <stdio.h>
#include <wchar.h>
// After windows.h, which they need.
#include <dbghelp.h>
#include <psapi.h>

#include "platform/windows_text.h"

namespace {

// The dbghelp entry points as pointer types, so they can be taken from the loaded library by
// GetProcAddress instead of being linked.
typedef DWORD(WINAPI* SymSetOptionsFunction)(DWORD options);
typedef BOOL(WINAPI* SymInitializeWFunction)(HANDLE process, PCWSTR search_path, BOOL invade);
typedef BOOL(WINAPI* SymCleanupFunction)(HANDLE process);
typedef DWORD64(WINAPI* SymLoadModuleExWFunction)(HANDLE process, HANDLE file, PCWSTR image,
                                                  PCWSTR module, DWORD64 base, DWORD size,
                                                  PMODLOAD_DATA data, DWORD flags);
typedef BOOL(WINAPI* SymFromAddrWFunction)(HANDLE process, DWORD64 address, PDWORD64 displacement,
                                           PSYMBOL_INFOW symbol);
typedef BOOL(WINAPI* SymGetLineFromAddrW64Function)(HANDLE process, DWORD64 address,
                                                    PDWORD displacement, PIMAGEHLP_LINEW64 line);
typedef BOOL(WINAPI* SymGetModuleInfoW64Function)(HANDLE process, DWORD64 address,
                                                  PIMAGEHLP_MODULEW64 info);

// Filled by loadDebugHelp; windowsNameFrames calls these pointers without null checks, which holds
// only because it returns early when loadDebugHelp fails.
struct DebugHelp {
    SymSetOptionsFunction set_options;
    SymInitializeWFunction initialize;
    SymCleanupFunction cleanup;
    SymLoadModuleExWFunction load_module;
    SymFromAddrWFunction from_address;
    SymGetLineFromAddrW64Function line_from_address;
    SymGetModuleInfoW64Function module_info;
};

// The cast goes through void* to turn GetProcAddress's FARPROC into the wanted pointer type; false
// when the export is absent.
template <typename Function>
bool find(HMODULE dbghelp, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dbghelp, name)));
    return *function != nullptr;
}

// The system's own dbghelp.dll, never a vendor's copy beside its library.
bool loadDebugHelp(DebugHelp* help) {
    HMODULE dbghelp = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The && chain stops at the first export that is missing, so the last error is that lookup's
    // own for the caller's message.
    return dbghelp != nullptr && find(dbghelp, "SymSetOptions", &help->set_options) &&
           find(dbghelp, "SymInitializeW", &help->initialize) &&
           find(dbghelp, "SymCleanup", &help->cleanup) &&
           find(dbghelp, "SymLoadModuleExW", &help->load_module) &&
           find(dbghelp, "SymFromAddrW", &help->from_address) &&
           find(dbghelp, "SymGetLineFromAddrW64", &help->line_from_address) &&
           find(dbghelp, "SymGetModuleInfoW64", &help->module_info);
}

// The module of `process` holding `address`, found by the system's own list: its base, size
// and path.
struct FoundModule {
    uint64_t base;
    uint32_t size;
    wchar_t path[MAX_PATH];
};

// At most 512 modules are looked at: `needed` may report more, but the count is clipped to the
// array, so a module past the 512th is not found.
bool moduleOf(HANDLE process, uint64_t address, FoundModule* found) {
    HMODULE modules[512];
    DWORD needed = 0;
    if (!K32EnumProcessModulesEx(process, modules, sizeof modules, &needed, LIST_MODULES_ALL)) {
        return false;
    }
    const DWORD count = needed / sizeof modules[0] < 512 ? needed / sizeof modules[0] : 512;
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info = {};
        if (!K32GetModuleInformation(process, modules[i], &info, sizeof info)) {
            continue;
        }
        const uint64_t base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
        // Subtracting after the base test keeps the range check from overflowing: with base 0x1000
        // and SizeOfImage 0x1000, 0x1FFF is inside and 0x2000 is not.
        if (address >= base && address - base < info.SizeOfImage) {
            found->base = base;
            found->size = info.SizeOfImage;
            // The module counts as found only if its path can be read too.
            return K32GetModuleFileNameExW(process, modules[i], found->path, MAX_PATH) != 0;
        }
    }
    return false;
}

// Returns a pointer into `path` just after its last separator, or `path` itself when it has none;
// windowsNameFrames uses the difference as the folder's length.
const wchar_t* wideBaseName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        if (*at == L'\\' || *at == L'/') {
            name = at + 1;
        }
    }
    return name;
}

void toUtf8(const wchar_t* text, char* out, size_t out_size) {
    if (!wideToUtf8(text, wcslen(text), out, out_size)) {
        // A failed conversion leaves "?" in the field.
        snprintf(out, out_size, "?");
    }
}

// Appends `folder` and a ';' to the search path, when it fits.
void addFolder(wchar_t* path, size_t path_chars, const wchar_t* folder, size_t length) {
    const size_t used = wcslen(path);
    // The 2 is for the ';' and the terminator: with 8192 units and 8180 used, a 10-character
    // folder just fits, ';' at 8190 and '\0' at 8191.
    if (length == 0 || used + length + 2 > path_chars) {
        return;
    }
    wmemcpy(path + used, folder, length);
    path[used + length] = L';';
    path[used + length + 1] = L'\0';
}

// The folders of _NT_SYMBOL_PATH that are folders: srv* and symsrv* entries (a symbol server,
// and its cache) and cache* ones are left out, so nothing is fetched from a network.
void addLocalSymbolFolders(wchar_t* path, size_t path_chars) {
    wchar_t setting[2048];
    const DWORD length = GetEnvironmentVariableW(L"_NT_SYMBOL_PATH", setting, 2048);
    // An unset variable is ignored, and so is one of 2048 characters or more, which does not fit.
    if (length == 0 || length >= 2048) {
        return;
    }
    const wchar_t* entry = setting;
    while (*entry != L'\0') {
        const wchar_t* end = wcschr(entry, L';');
        const size_t entry_length =
            end != nullptr ? static_cast<size_t>(end - entry) : wcslen(entry);
        const bool remote = _wcsnicmp(entry, L"srv*", 4) == 0 ||
                            _wcsnicmp(entry, L"symsrv*", 7) == 0 ||
                            _wcsnicmp(entry, L"cache*", 6) == 0;
        // Any entry holding a '*' anywhere is left out as well, so only plain folders are added.
        bool starred = false;
        for (size_t i = 0; i < entry_length; ++i) {
            starred = starred || entry[i] == L'*';
        }
        if (!remote && !starred) {
            addFolder(path, path_chars, entry, entry_length);
        }
        // An empty entry between two ';' gets length 0 and is dropped by addFolder.
        entry += entry_length;
        if (*entry == L';') {
            ++entry;
        }
    }
}

bool moduleHasSymbols(const DebugHelp& help, HANDLE process, uint64_t address) {
    IMAGEHLP_MODULEW64 info = {};
    info.SizeOfStruct = sizeof info;
    // SymDeferred means the symbols are not loaded yet, which also counts as none here;
    // windowsNameFrames therefore asks only after a lookup has loaded them.
    return help.module_info(process, address, &info) && info.SymType != SymNone &&
           info.SymType != SymExport && info.SymType != SymDeferred;
}

}  // namespace

void windowsNameFrames(HANDLE process, const uint64_t* addresses, int count, NamedFrames* named) {
    named->count = 0;
    named->why_not[0] = '\0';
    DebugHelp help = {};
    if (!loadDebugHelp(&help)) {
        snprintf(named->why_not, sizeof named->why_not,
                 "the system's dbghelp.dll could not be loaded (error %lu)", GetLastError());
        return;
    }
    // The local arrays and named->frames hold kMaxNamedFrames entries; later addresses are not
    // named.
    if (count > kMaxNamedFrames) {
        count = kMaxNamedFrames;
    }
    FoundModule modules[kMaxNamedFrames] = {};
    bool found[kMaxNamedFrames] = {};
    // Beside each module first, then the local symbol folders.
    wchar_t search_path[8192] = L"";
    for (int i = 0; i < count; ++i) {
        found[i] = moduleOf(process, addresses[i], &modules[i]);
        if (found[i]) {
            const wchar_t* name = wideBaseName(modules[i].path);
            // The trailing separator is left out: for C:\app\lib.dll the name starts at index 7,
            // so the 6 characters "C:\app" are added. A module seen in several frames adds its
            // folder again while it fits.
            addFolder(search_path, 8192, modules[i].path,
                      static_cast<size_t>(name - modules[i].path) > 0
                          ? static_cast<size_t>(name - modules[i].path) - 1
                          : 0);
        }
    }
    addLocalSymbolFolders(search_path, 8192);
    // Requests line numbers and undecorated names, defers symbol loading until a lookup needs it,
    // and turns off critical-error dialogs.
    help.set_options(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS |
                     SYMOPT_FAIL_CRITICAL_ERRORS);
    // With invade FALSE no module is loaded here; each one is loaded below with the base and size
    // found for it.
    if (!help.initialize(process, search_path, FALSE)) {
        snprintf(named->why_not, sizeof named->why_not,
                 "the system's dbghelp.dll could not read the run's process (error %lu)",
                 GetLastError());
        return;
    }
    for (int i = 0; i < count; ++i) {
        NamedFrame& frame = named->frames[i];
        frame = {};
        frame.address = static_cast<uintptr_t>(addresses[i]);
        // The count grows before the skip, so a frame outside every known module still appears,
        // with its address alone.
        named->count = i + 1;
        if (!found[i]) {
            continue;
        }
        bool loaded_before = false;
        // A module is loaded once, at its first frame; later frames with the same base use it as
        // loaded.
        for (int earlier = 0; earlier < i; ++earlier) {
            loaded_before =
                loaded_before || (found[earlier] && modules[earlier].base == modules[i].base);
        }
        if (!loaded_before) {
            help.load_module(process, nullptr, modules[i].path, nullptr, modules[i].base,
                             modules[i].size, nullptr, 0);
        }
        toUtf8(wideBaseName(modules[i].path), frame.module, sizeof frame.module);
        frame.module_offset = static_cast<uintptr_t>(addresses[i] - modules[i].base);
        // A return address's call lies just before it.
        const uint64_t lookup = i == 0 ? addresses[i] : addresses[i] - 1;
        // The struct's Name field holds a single character, so 256 more wide characters follow it
        // in this buffer, matching MaxNameLen.
        alignas(SYMBOL_INFOW) unsigned char room[sizeof(SYMBOL_INFOW) + 256 * sizeof(wchar_t)];
        SYMBOL_INFOW* symbol = reinterpret_cast<SYMBOL_INFOW*>(room);
        *symbol = {};
        symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
        symbol->MaxNameLen = 256;
        DWORD64 displacement = 0;
        // The query loads the module's symbols (deferred until then); only then does the module
        // say what it has.
        const bool symbol_found = help.from_address(process, lookup, &displacement, symbol);
        frame.module_has_symbols = moduleHasSymbols(help, process, addresses[i]);
        // Only from the module's own symbols: an export-only module's nearest export is told by
        // the report as what it is.
        if (!frame.module_has_symbols) {
            continue;
        }
        if (symbol_found) {
            // NameLen may be larger than the room when the name was cut, so the terminator is
            // placed at 255 at most.
            symbol->Name[symbol->NameLen < 256 ? symbol->NameLen : 255] = L'\0';
            toUtf8(symbol->Name, frame.function, sizeof frame.function);
            // The offset is measured from the frame's own address, not from `lookup`, which for
            // return addresses is one byte earlier.
            frame.function_offset = static_cast<uintptr_t>(addresses[i] - symbol->Address);
        }
        IMAGEHLP_LINEW64 line = {};
        line.SizeOfStruct = sizeof line;
        DWORD line_displacement = 0;
        if (help.line_from_address(process, lookup, &line_displacement, &line) &&
            line.FileName != nullptr) {
            toUtf8(wideBaseName(line.FileName), frame.file, sizeof frame.file);
            frame.line = line.LineNumber;
        }
    }
    // Pairs with the successful initialize; both early returns above happen before any session is
    // opened.
    help.cleanup(process);
}
