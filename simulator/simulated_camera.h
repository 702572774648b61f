// The simulated camera's behaviour (thermal_sdk_sim.cpp), called by its exports
// (simulator/exports/): each built library links the export groups it offers.
#pragma once

#include <cstdint>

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
