#include "vendor/binding.h"

#include "console.h"
#include "platform/platform.h"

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

template <typename Function>
void bindExport(const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(platformFindSymbol(g_tsdk, name));
}

}  // namespace

int bindThermalSdk() {
    // A failure here shows only as a failed load below.
    platformSetLibraryDirectory(kSdkLibraryDirectory);

    uint32_t error_code = 0;
    g_tsdk = platformLoadLibrary(kSdkLibraryFileName, &error_code);
    if (g_tsdk == nullptr) {
        consolePrint("ThermalSDK load failed %lu\n", static_cast<unsigned long>(error_code));
        return 1;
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

    if (T_Start == nullptr || T_SetNewIRFrameDelegate == nullptr) {
        consolePrint("missing exports\n");
        return 2;
    }
    return 0;
}
