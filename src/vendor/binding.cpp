#include "vendor/binding.h"

#include <atomic>
#include <cstring>

#include "console.h"
#include "diagnosis/load_diagnosis.h"
#include "diagnosis/what_loaded.h"
#include "platform/crash.h"
#include "platform/library_loader.h"
#include "vendor/handler_keeping.h"

const char kSdkLibraryFileName[] = "ThermalSDK.dll";

#define THERMAL_DEFINE_SLOT(name, required, without) name##Function T_##name = nullptr;
THERMAL_SDK_EXPORTS(THERMAL_DEFINE_SLOT)
#undef THERMAL_DEFINE_SLOT

namespace {

// The module handle of the loaded library: never released, it stays loaded until the process
// ends.
void* g_tsdk = nullptr;

// The folder of the unpacked vendor SDK that is added to the library search path.
const char kSdkLibraryDirectory[] =
    "C:\\Project\\VELD72X\\IR_Camera_SDK-1.0.1\\windows\\windows\\app";

// Room for a path as long as the system allows, and the loader's words around it.
constexpr size_t kReasonBytes = 8192;
constexpr size_t kPathBytes = 8192;

// Slots of different function types are written and read as addresses of the same size.
static_assert(sizeof(void*) == sizeof(StartFunction), "function and data addresses differ");

struct ExportSlot {
    const char* name;
    void* slot;  // the address of a T_ slot
    bool required;
    // What the run loses without it, after "without <name>, "; null when nothing worth a line.
    const char* without;
};

#define THERMAL_EXPORT_SLOT(name, required, without) {#name, &T_##name, required, without},
const ExportSlot kExports[] = {THERMAL_SDK_EXPORTS(THERMAL_EXPORT_SLOT)};
#undef THERMAL_EXPORT_SLOT
constexpr size_t kExportCount = sizeof kExports / sizeof kExports[0];

// What a crash report reads: each export's address, written once binding is done.
BoundExport g_bound_exports[kExportCount] = {};
LibraryMap g_library_map = {0, 0, g_bound_exports, kExportCount};

void* boundAddress(const ExportSlot& entry) {
    void* address = nullptr;
    std::memcpy(&address, entry.slot, sizeof address);
    return address;
}

bool isBound(const ExportSlot& entry) {
    return boundAddress(entry) != nullptr;
}

void bind(const ExportSlot& entry) {
    void* address = platformFindSymbol(g_tsdk, entry.name);
    std::memcpy(entry.slot, &address, sizeof address);
}

// The decorated exports (C++, stdcall names) that stand for the absent ones, which the lookup by
// plain name does not find.
void tellDecoratedNames(const char* library_path) {
    const char* absent[kExportCount];
    int count = 0;
    for (const ExportSlot& entry : kExports) {
        if (!isBound(entry)) {
            absent[count++] = entry.name;
        }
    }
    tellDecoratedExports(library_path, absent, count);
}

// Which exports are missing, and what that means for the run: on standard error.
// Returns whether a required one is missing.
bool tellMissingExports(const char* library_path) {
    bool required_missing = false;
    int optional_missing = 0;
    for (const ExportSlot& entry : kExports) {
        if (isBound(entry)) {
            continue;
        }
        if (entry.required) {
            consolePrintError("the library lacks %s, which the harness requires\n", entry.name);
            required_missing = true;
        } else {
            ++optional_missing;
        }
    }
    if (required_missing || optional_missing == 0) {
        if (required_missing) {
            tellDecoratedNames(library_path);  // the run ends here
            consolePrintError(
                "take the SDK's own %s, made for this camera; if it is that one, ask its vendor "
                "for a build that exports these functions by their plain C names\n",
                kSdkLibraryFileName);
        }
        return required_missing;  // or nothing optional is missing
    }
    // One line naming them all: "the library lacks Stop, GetSDKVersion; the harness ...".
    consolePrintError("the library lacks ");
    int listed = 0;
    for (const ExportSlot& entry : kExports) {
        if (!entry.required && !isBound(entry)) {
            consolePrintError("%s%s", listed++ > 0 ? ", " : "", entry.name);
        }
    }
    consolePrintError("; the harness skips their calls\n");
    tellDecoratedNames(library_path);
    for (const ExportSlot& entry : kExports) {
        if (!isBound(entry) && entry.without != nullptr) {
            consolePrintError("without %s, %s\n", entry.name, entry.without);
        }
    }
    consolePrintError(
        "if the SDK's documentation lists these functions, take the SDK's own %s, made for this "
        "camera\n",
        kSdkLibraryFileName);
    return false;
}

// The exports' addresses first and the range last, by release stores (LibraryMap): a crash on a
// library thread meanwhile finds the range still empty, or whole with its exports.
void mapLibrary() {
    for (size_t i = 0; i < kExportCount; ++i) {
        g_bound_exports[i] = {kExports[i].name,
                              reinterpret_cast<uintptr_t>(boundAddress(kExports[i]))};
    }
    uintptr_t start = 0;
    uintptr_t end = 0;
    if (platformRecordLoadedModules(g_tsdk, &start, &end)) {
        g_library_map.start.store(start, std::memory_order_release);
        g_library_map.end.store(end, std::memory_order_release);
    }
}

}  // namespace

int bindThermalSdk(void (*loading)(const char* path), void (*loaded)()) {
    // A failure here shows only as a failed load below.
    platformSetLibraryDirectory(kSdkLibraryDirectory);

    uint32_t error_code = 0;
    char reason[kReasonBytes] = "";
    noteModulesBeforeLoad();
    // The load runs the library's start-up code, and is watched as a call: named by the path it
    // takes, told now, for the loader may stay locked until it returns.
    static char path_to_load[kPathBytes];
    platformPathToLoad(kSdkLibraryFileName, path_to_load, sizeof path_to_load);
    loading(path_to_load);
    g_tsdk = platformLoadLibrary(kSdkLibraryFileName, &error_code, reason, sizeof reason);
    loaded();
    if (g_tsdk == nullptr) {
        consolePrint("ThermalSDK load failed %lu\n", static_cast<unsigned long>(error_code));
        if (reason[0] != '\0') {
            consoleBeginErrorLine();
            consoleWrite(reason);
            consoleEndLine();
        }
        diagnoseLoadFailure(kSdkLibraryFileName, kSdkLibraryDirectory, error_code);
        return 1;
    }
    static char path[kPathBytes];
    if (platformLoadedLibraryPath(g_tsdk, path, sizeof path)) {
        consoleBeginErrorLine();
        consoleWrite("loaded ");
        consoleWrite(path);
        consoleEndLine();
        tellWhatLoaded(path, kSdkLibraryFileName, kSdkLibraryDirectory);
    } else {
        path[0] = '\0';
    }

    for (const ExportSlot& entry : kExports) {
        bind(entry);
    }
    mapLibrary();
    // What the library's start-up code changed of the harness's handlers.
    keepHarnessHandlers(true);
    if (tellMissingExports(path)) {
        consolePrint("missing exports\n");
        return 2;
    }
    return 0;
}

const LibraryMap* boundLibraryMap() {
    return &g_library_map;
}
