// The simulated camera's behaviour (thermal_sdk_sim.cpp), called by its exports
// (simulator/exports/): each built library links the export groups it offers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "vendor/thermal_sdk.h"

#ifdef _WIN32
#define SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

uint32_t simStart();
int32_t simIsWorking();
void simSetIRFrameHandler(IRFrameHandler handler);
void simStop();
void simSetDistanceHandler(DistanceHandler handler);
void simSetDistanceErrorHandler(DistanceErrorHandler handler);
void simReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result);
void simSetTempBoundary(double low, double high, double reference);
void simSetEmissivity(double emissivity);
void simSetUnitMode(int32_t mode);
int32_t simSdkVersion();

// With THERMAL_SIM_CALL_LOG naming a file (settings.h), appends one line to it: the export `call`
// and its arguments, as in "SetTempBoundary 30 44 37". Every export calls it first, with __func__.
void simLogCall(const char* call, std::initializer_list<std::string> arguments = {});
// Arguments as the call log writes them, whatever the C locale: a double in the fewest digits
// that read back as the same double ("0.98"), a handler as "set" or "null".
std::string simArgument(int32_t value);
std::string simArgument(double value);
std::string simHandlerArgument(bool set);
