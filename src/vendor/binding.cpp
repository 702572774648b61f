#include "vendor/binding.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "platform/platform.h"
#include "vendor/load_diagnosis.h"

void* g_tsdk = nullptr;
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

const char kSdkLibraryDirectory[] =
    "C:\\Project\\VELD72X\\IR_Camera_SDK-1.0.1\\windows\\windows\\app";
const char kSdkLibraryFileName[] = "ThermalSDK.dll";

namespace {

constexpr size_t kReasonBytes = 768;
constexpr size_t kPathBytes = 1024;
constexpr size_t kNameListBytes = 256;

template <typename Function>
void bindExport(const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(platformFindSymbol(g_tsdk, name));
}

// Adds `name` to a ", "-separated list when `slot` is null.
void listIfAbsent(const void* slot, const char* name, char* list, size_t list_size) {
    if (slot != nullptr) {
        return;
    }
    const size_t used = std::strlen(list);
    std::snprintf(list + used, list_size - used, "%s%s", used > 0 ? ", " : "", name);
}

// Which exports are missing, and what that means for the run: on standard error, only after a
// failed look-up.
void tellMissingExports() {
    char optional[kNameListBytes] = "";
    listIfAbsent(reinterpret_cast<const void*>(T_Stop), "Stop", optional, sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_SetNewDistanceDelegate), "SetNewDistanceDelegate",
                 optional, sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_SetDistanceError), "SetDistanceError", optional,
                 sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_ReadTemperatureAtPoint), "ReadTemperatureAtPoint",
                 optional, sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_SetTempBoundary), "SetTempBoundary", optional,
                 sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_SetEmissivity), "SetEmissivity", optional,
                 sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_GetSDKVersion), "GetSDKVersion", optional,
                 sizeof optional);
    listIfAbsent(reinterpret_cast<const void*>(T_SetUnitMode), "SetUnitMode", optional,
                 sizeof optional);

    if (T_Start == nullptr) {
        consolePrintError("the library lacks Start, which the harness requires\n");
    }
    if (T_SetNewIRFrameDelegate == nullptr) {
        consolePrintError("the library lacks SetNewIRFrameDelegate, which the harness requires\n");
    }
    if (T_Start == nullptr || T_SetNewIRFrameDelegate == nullptr || optional[0] == '\0') {
        return;  // the run ends here, or nothing optional is missing
    }
    consolePrintError("the library lacks %s; the harness skips their calls\n", optional);
    if (T_ReadTemperatureAtPoint == nullptr) {
        consolePrintError(
            "without ReadTemperatureAtPoint, the temperature dump shows the harness's own zeroed "
            "block, not a reading\n");
    }
    if (T_Stop == nullptr) {
        consolePrintError("without Stop, capture is never stopped\n");
    }
    if (T_GetSDKVersion == nullptr) {
        consolePrintError(
            "without GetSDKVersion, the version -1 is the harness's, not the library's\n");
    }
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
            consolePrintError("%s\n", reason);
        }
        diagnoseLoadFailure(kSdkLibraryFileName, error_code);
        return 1;
    }
    char path[kPathBytes];
    if (platformLoadedLibraryPath(g_tsdk, path, sizeof path)) {
        consolePrintError("loaded %s\n", path);
    }

    bindExport("Start", &T_Start);
    bindExport("Stop", &T_Stop);
    bindExport("SetNewIRFrameDelegate", &T_SetNewIRFrameDelegate);
    bindExport("SetNewDistanceDelegate", &T_SetNewDistanceDelegate);
    bindExport("SetDistanceError", &T_SetDistanceError);
    bindExport("ReadTemperatureAtPoint", &T_ReadTemperatureAtPoint);
    bindExport("SetTempBoundary", &T_SetTempBoundary);
    bindExport("SetEmissivity", &T_SetEmissivity);
    bindExport("GetSDKVersion", &T_GetSDKVersion);
    bindExport("SetUnitMode", &T_SetUnitMode);

    const bool all_bound =
        T_Start != nullptr && T_Stop != nullptr && T_SetNewIRFrameDelegate != nullptr &&
        T_SetNewDistanceDelegate != nullptr && T_SetDistanceError != nullptr &&
        T_ReadTemperatureAtPoint != nullptr && T_SetTempBoundary != nullptr &&
        T_SetEmissivity != nullptr && T_GetSDKVersion != nullptr && T_SetUnitMode != nullptr;
    if (!all_bound) {
        tellMissingExports();
    }
    if (T_Start == nullptr || T_SetNewIRFrameDelegate == nullptr) {
        consolePrint("missing exports\n");
        return 2;
    }
    return 0;
}
