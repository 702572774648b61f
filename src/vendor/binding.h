// Loading the vendor library and binding its exports into function-pointer slots.
#pragma once

#include <cstdint>

#include "vendor/thermal_sdk.h"

// Written once by bindThermalSdk, before any handler is registered; read by the main thread.
// A slot is null when the library lacks that export.
extern StartFunction T_Start;
extern StopFunction T_Stop;
extern SetNewIRFrameDelegateFunction T_SetNewIRFrameDelegate;
extern SetNewDistanceDelegateFunction T_SetNewDistanceDelegate;
extern SetDistanceErrorFunction T_SetDistanceError;
extern ReadTemperatureAtPointFunction T_ReadTemperatureAtPoint;
extern SetTempBoundaryFunction T_SetTempBoundary;
extern SetEmissivityFunction T_SetEmissivity;
extern GetSDKVersionFunction T_GetSDKVersion;
extern SetUnitModeFunction T_SetUnitMode;

// Loads the library and binds its exports. Returns 0 when the run can go on; otherwise the
// process's exit status (1: the library did not load, 2: a required export is missing), after
// printing the one line that says so.
int bindThermalSdk();

// Safe in a crash: whether `address` lies in the loaded library, and if so the bound export
// nearest below it (`*name` null when there is none) and the distance from it.
bool libraryExportBelow(uintptr_t address, const char** name, uintptr_t* offset);
