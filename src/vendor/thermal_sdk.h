// ThermalSDK, the camera vendor's run-time library, as the harness calls it: its ten exports,
// declared as functions as the library's own header would, and beside them the pointer types the
// harness binds them through (it looks each up by name at run time, so it links to none of
// them). Plain C (C99 or later) and C++ alike; the exports keep their plain C names
// (extern "C"), with the calling convention THERMAL_SDK_CALL names.
#pragma once

#include <stdint.h>

// The exports' calling convention: the C one. On 64-bit Windows there is only one, which both
// names stand for; a 32-bit build would have to match the library's own.
#ifdef _WIN32
#define THERMAL_SDK_CALL __cdecl
#else
#define THERMAL_SDK_CALL
#endif

// Called from the library's own thread once per IR frame; `data` may be null.
typedef void (*IRFrameHandler)(const uint8_t* data, int32_t width, int32_t height,
                               int32_t channels);
// The library's distance handlers; the harness ignores what they are given.
typedef void (*DistanceHandler)(double distance);
typedef void (*DistanceErrorHandler)(int32_t error_code);

// Size of the block ReadTemperatureAtPoint fills.
enum { kTemperatureResultBytes = 64 };

// What each declaration carries before its type: nothing for a program that loads the library at
// run time; a library that defines the exports sets it to its export attribute before including
// this header, so that its definitions and these declarations agree.
#ifndef THERMAL_SDK_API
#define THERMAL_SDK_API
#endif

// A stand-in library whose definitions differ on purpose (the simulated camera's Start returns
// 32 bits) defines THERMAL_SDK_NO_EXPORT_DECLARATIONS before including this header.
#ifndef THERMAL_SDK_NO_EXPORT_DECLARATIONS
#ifdef __cplusplus
extern "C" {
#endif

// Starts capture. Returns a one-byte boolean, 1 started and 0 failed: only the low 8 bits of the
// return register are read, so the result is an unsigned 8-bit value, never a C or C++ bool (a
// library may leave 2 there).
THERMAL_SDK_API uint8_t THERMAL_SDK_CALL Start(void);
// Stops capture: no frame handler call follows its return.
THERMAL_SDK_API void THERMAL_SDK_CALL Stop(void);
// The frame handler and the distance handlers, called from the library's own threads.
THERMAL_SDK_API void THERMAL_SDK_CALL SetNewIRFrameDelegate(IRFrameHandler handler);
THERMAL_SDK_API void THERMAL_SDK_CALL SetNewDistanceDelegate(DistanceHandler handler);
THERMAL_SDK_API void THERMAL_SDK_CALL SetDistanceError(DistanceErrorHandler handler);
// The temperature at column x, row y, into `result`: a caller-owned block of
// kTemperatureResultBytes zeroed bytes.
THERMAL_SDK_API void THERMAL_SDK_CALL ReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result);
// The temperature range the palette maps, in degrees (low, high), and its reference.
THERMAL_SDK_API void THERMAL_SDK_CALL SetTempBoundary(double low, double high, double reference);
THERMAL_SDK_API void THERMAL_SDK_CALL SetEmissivity(double emissivity);
THERMAL_SDK_API int32_t THERMAL_SDK_CALL GetSDKVersion(void);
THERMAL_SDK_API void THERMAL_SDK_CALL SetUnitMode(int32_t mode);

#ifdef __cplusplus
}
#endif
#endif

// The same exports as the harness binds them, one pointer type each: name##Function.
typedef uint8_t(THERMAL_SDK_CALL* StartFunction)(void);
typedef void(THERMAL_SDK_CALL* StopFunction)(void);
typedef void(THERMAL_SDK_CALL* SetNewIRFrameDelegateFunction)(IRFrameHandler handler);
typedef void(THERMAL_SDK_CALL* SetNewDistanceDelegateFunction)(DistanceHandler handler);
typedef void(THERMAL_SDK_CALL* SetDistanceErrorFunction)(DistanceErrorHandler handler);
typedef void(THERMAL_SDK_CALL* ReadTemperatureAtPointFunction)(int32_t x, int32_t y,
                                                               uint8_t* result);
typedef void(THERMAL_SDK_CALL* SetTempBoundaryFunction)(double low, double high, double reference);
typedef void(THERMAL_SDK_CALL* SetEmissivityFunction)(double emissivity);
typedef int32_t(THERMAL_SDK_CALL* GetSDKVersionFunction)(void);
typedef void(THERMAL_SDK_CALL* SetUnitModeFunction)(int32_t mode);
