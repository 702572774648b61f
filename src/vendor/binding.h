// Loading the vendor library and binding its exports into function-pointer slots.
#pragma once

#include "crash/crash_report.h"
#include "vendor/exports.h"
#include "vendor/thermal_sdk.h"

// The library's file name, as the harness loads it (Linux: lib<name>.so, see linux_loader.cpp).
extern const char kSdkLibraryFileName[];

// T_Start, T_Stop, ...: one slot for each export, of its own function type. Written once by
// bindThermalSdk, before any handler is registered; read by the main thread. A slot is null when
// the library lacks that export.
#define THERMAL_DECLARE_SLOT(name, required, without) extern name##Function T_##name;
THERMAL_SDK_EXPORTS(THERMAL_DECLARE_SLOT)
#undef THERMAL_DECLARE_SLOT

// Loads the library and binds its exports. Returns 0 when the run can go on; otherwise the
// process's exit status (1: the library did not load, 2: a required export is missing), after
// printing the one line that says so. The load runs the library's start-up code: `loading` is
// called just before it with the path it takes (the bare file name when that cannot be told),
// and `loaded` as it returns.
int bindThermalSdk(void (*loading)(const char* path), void (*loaded)());

// The loaded library's range and bound exports, as a crash report names places in it: filled in
// by bindThermalSdk, empty until then.
const LibraryMap* boundLibraryMap();
