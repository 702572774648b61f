// The simulated camera: a stand-in for the vendor's ThermalSDK library, built by this project so
// that the harness can be run and tested without a camera (docs/SIMULATOR.md).
//
// Its behaviour behind each export (simulated_camera.cpp) is compiled once; the exports that call
// it are in simulator/exports/, one file per group, and each built library (the full one and the
// variants that lack exports, for the binding's tests) links the groups it exports.
#pragma once

#include <cstdint>

// The exports' attribute, on their definitions and on the header's declarations alike.
#ifdef _WIN32
#define THERMAL_SDK_API __declspec(dllexport)
#else
#define THERMAL_SDK_API __attribute__((visibility("default")))
#endif
#define SIM_EXPORT extern "C" THERMAL_SDK_API

#include "vendor/thermal_sdk.h"

uint32_t simStart();
int32_t simIsWorking();
void simSetIRFrameHandler(IRFrameHandler handler);
void simStop();
void simSetDistanceHandler(DistanceHandler handler);
void simSetDistanceErrorHandler(DistanceErrorHandler handler);
// Fills the caller's 64-byte block as follows (little-endian):
//   bytes  0..3   x as int32
//   bytes  4..7   y as int32
//   bytes  8..15  temperature of the scene at (x, y), degC, as a double
//   bytes 16..23  emissivity in use, as a double
//   bytes 24..63  zero (not written)
void simReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result);
void simSetTempBoundary(double low, double high, double reference);
void simSetEmissivity(double emissivity);
void simSetUnitMode(int32_t mode);
int32_t simSdkVersion();
