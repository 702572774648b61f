// The camera vendor's run-time library as this tool uses it: the shapes of its exports and of
// the handlers it calls. The simulated camera in simulator/ implements the same shapes.
#pragma once

#include <cstdint>

// Called from the library's own thread once per IR frame; `data` may be null.
typedef void (*IRFrameHandler)(const uint8_t* data, int32_t width, int32_t height,
                               int32_t channels);
// The library's distance handlers; the tool ignores what they are given.
typedef void (*DistanceHandler)(double distance);
typedef void (*DistanceErrorHandler)(int32_t error_code);

// Start returns a one-byte boolean: only the low 8 bits of the return register are read, so
// the result is an unsigned 8-bit value, never C++ bool (a library may leave 2 there).
typedef uint8_t (*StartFunction)();
typedef void (*StopFunction)();
typedef void (*SetNewIRFrameDelegateFunction)(IRFrameHandler handler);
typedef void (*SetNewDistanceDelegateFunction)(DistanceHandler handler);
typedef void (*SetDistanceErrorFunction)(DistanceErrorHandler handler);
// x is the column, y the row; `result` is a caller-owned block of 64 zeroed bytes.
typedef void (*ReadTemperatureAtPointFunction)(int32_t x, int32_t y, uint8_t* result);
typedef void (*SetTempBoundaryFunction)(double low, double high, double reference);
typedef void (*SetEmissivityFunction)(double emissivity);
typedef int32_t (*GetSDKVersionFunction)();
typedef void (*SetUnitModeFunction)(int32_t mode);

// Size of the block ReadTemperatureAtPoint fills.
constexpr int kTemperatureResultBytes = 64;
