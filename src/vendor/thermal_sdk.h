// ThermalSDK, the camera vendor's run-time library, as the harness calls it: the shapes of its
// exports and of the handlers it calls. Plain C (C99 or later) and C++ alike. It declares only
// types and a constant, nothing with linkage, so it needs no extern "C"; a library declares its
// own exports extern "C", so that they keep their plain C names.
#pragma once

#include <stdint.h>

// Called from the library's own thread once per IR frame; `data` may be null.
typedef void (*IRFrameHandler)(const uint8_t* data, int32_t width, int32_t height,
                               int32_t channels);
// The library's distance handlers; the harness ignores what they are given.
typedef void (*DistanceHandler)(double distance);
typedef void (*DistanceErrorHandler)(int32_t error_code);

// Start returns a one-byte boolean: only the low 8 bits of the return register are read, so
// the result is an unsigned 8-bit value, never a C or C++ bool (a library may leave 2 there).
typedef uint8_t (*StartFunction)(void);
typedef void (*StopFunction)(void);
typedef void (*SetNewIRFrameDelegateFunction)(IRFrameHandler handler);
typedef void (*SetNewDistanceDelegateFunction)(DistanceHandler handler);
typedef void (*SetDistanceErrorFunction)(DistanceErrorHandler handler);
// x is the column, y the row; `result` is a caller-owned block of
// kTemperatureResultBytes zeroed bytes.
typedef void (*ReadTemperatureAtPointFunction)(int32_t x, int32_t y, uint8_t* result);
typedef void (*SetTempBoundaryFunction)(double low, double high, double reference);
typedef void (*SetEmissivityFunction)(double emissivity);
typedef int32_t (*GetSDKVersionFunction)(void);
typedef void (*SetUnitModeFunction)(int32_t mode);

// Size of the block ReadTemperatureAtPoint fills.
enum { kTemperatureResultBytes = 64 };
