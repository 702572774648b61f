#include "vendor/binding.h"

#include <cstring>

#include "console.h"
#include "diagnosis/load_diagnosis.h"
#include "platform/crash.h"
#include "platform/library_loader.h"

StartFunction T_Start = nullptr;
StopFunction T_Stop = nullptr;
SetNewIRFrameDelegateFunction T_SetNewIRFrameDelegate = nullptr;
SetNewDistanceDelegateFunction T_SetNewDistanceDelegate = nullptr;
SetDistanceErrorFunction T_SetDistanceError = nullptr;
ReadTemperatureAtPointFunction T_ReadTemperatureAtPoint = nullptr;
SetTempBoundaryFunction T_SetTempBoundary = nullptr;
SetEmissivityFunction T_SetEmissivity = nullptr;
GetSDKVersionFunction T_GetSDKVersion = nullptr;
SetUnitModeFunction T_SetUnitMode = nullptr;

namespace {

// The module handle of the loaded library: never released, it stays loaded until the process
// ends.
void* g_tsdk = nullptr;
// The library's address range [start, end), for crash reports; empty until it is loaded.
uintptr_t g_library_start = 0;
uintptr_t g_library_end = 0;

// The folder of the unpacked vendor SDK that is added to the library search path.
const char kSdkLibraryDirectory[] =
    "C:\\Project\\VELD72X\\IR_Camera_SDK-1.0.1\\windows\\windows\\app";
const char kSdkLibraryFileName[] = "ThermalSDK.dll";

// Room for a path as long as the system allows, and the loader's words around it.
constexpr size_t kReasonBytes = 8192;
constexpr size_t kPathBytes = 8192;

// Slots of different function types are written and read as addresses of the same size.
static_assert(sizeof(void*) == sizeof(StartFunction), "function and data addresses differ");

struct ExportSlot {
    const char* name;
    void* slot;  // the address of a T_ slot
    bool required;
    // What the run loses without it; null when nothing worth a line.
    const char* without;
};

// In the order they are looked up.
const ExportSlot kExports[] = {
    {"Start", &T_Start, true, nullptr},
    {"Stop", &T_Stop, false, "without Stop, capture is never stopped"},
    {"SetNewIRFrameDelegate", &T_SetNewIRFrameDelegate, true, nullptr},
    {"SetNewDistanceDelegate", &T_SetNewDistanceDelegate, false, nullptr},
    {"SetDistanceError", &T_SetDistanceError, false, nullptr},
    {"ReadTemperatureAtPoint", &T_ReadTemperatureAtPoint, false,
     "without ReadTemperatureAtPoint, the temperature dump shows the harness's own zeroed block, "
     "not a reading"},
    {"SetTempBoundary", &T_SetTempBoundary, false, nullptr},
    {"SetEmissivity", &T_SetEmissivity, false, nullptr},
    {"GetSDKVersion", &T_GetSDKVersion, false,
     "without GetSDKVersion, the version -1 is the harness's, not the library's"},
    {"SetUnitMode", &T_SetUnitMode, false, nullptr},
};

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
    const char* absent[sizeof kExports / sizeof kExports[0]];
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
            consolePrintError("%s\n", entry.without);
        }
    }
    return false;
}

}  // namespace

int bindThermalSdk() {
    // A failure here shows only as a failed load below.
    platformSetLibraryDirectory(kSdkLibraryDirectory);

    uint32_t error_code = 0;
    char reason[kReasonBytes] = "";
    g_tsdk = platformLoadLibrary(kSdkLibraryFileName, &error_code, reason, sizeof reason);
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
    } else {
        path[0] = '\0';
    }

    for (const ExportSlot& entry : kExports) {
        bind(entry);
    }
    if (!platformRecordLoadedModules(g_tsdk, &g_library_start, &g_library_end)) {
        g_library_start = g_library_end = 0;
    }
    if (tellMissingExports(path)) {
        consolePrint("missing exports\n");
        return 2;
    }
    return 0;
}

bool libraryExportBelow(uintptr_t address, const char** name, uintptr_t* offset) {
    if (address < g_library_start || address >= g_library_end) {
        return false;
    }
    *name = nullptr;
    uintptr_t nearest = 0;
    for (const ExportSlot& entry : kExports) {
        const uintptr_t bound = reinterpret_cast<uintptr_t>(boundAddress(entry));
        if (bound >= g_library_start && bound <= address && bound >= nearest) {
            nearest = bound;
            *name = entry.name;
        }
    }
    *offset = address - nearest;
    return true;
}
