// The exports a harness can do without, but GetSDKVersion (version.cpp).
#include "simulated_camera.h"

SIM_EXPORT void Stop() {
    simStop();
}

SIM_EXPORT void SetNewDistanceDelegate(DistanceHandler handler) {
    simSetDistanceHandler(handler);
}

SIM_EXPORT void SetDistanceError(DistanceErrorHandler handler) {
    simSetDistanceErrorHandler(handler);
}

SIM_EXPORT void ReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result) {
    simReadTemperatureAtPoint(x, y, result);
}

SIM_EXPORT void SetTempBoundary(double low, double high, double reference) {
    simSetTempBoundary(low, high, reference);
}

SIM_EXPORT void SetEmissivity(double emissivity) {
    simSetEmissivity(emissivity);
}

SIM_EXPORT void SetUnitMode(int32_t mode) {
    simSetUnitMode(mode);
}
