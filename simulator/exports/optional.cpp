// The exports a harness can do without, but GetSDKVersion (version.cpp).
#include "call_log.h"
#include "simulated_camera.h"

// Each export here logs its call before forwarding it to the simulated camera.
SIM_EXPORT void Stop() {
    simLogCall(__func__);
    simStop();
}

// Only whether the handler is non-null goes into the log, never its address.
SIM_EXPORT void SetNewDistanceDelegate(DistanceHandler handler) {
    simLogCall(__func__, {simHandlerArgument(handler != nullptr)});
    simSetDistanceHandler(handler);
}

SIM_EXPORT void SetDistanceError(DistanceErrorHandler handler) {
    simLogCall(__func__, {simHandlerArgument(handler != nullptr)});
    simSetDistanceErrorHandler(handler);
}

// The result pointer is forwarded but not logged; only the coordinates are.
SIM_EXPORT void ReadTemperatureAtPoint(int32_t x, int32_t y, uint8_t* result) {
    simLogCall(__func__, {simArgument(x), simArgument(y)});
    simReadTemperatureAtPoint(x, y, result);
}

// All three values are logged as given, before the simulated camera sees them.
SIM_EXPORT void SetTempBoundary(double low, double high, double reference) {
    simLogCall(__func__, {simArgument(low), simArgument(high), simArgument(reference)});
    simSetTempBoundary(low, high, reference);
}

SIM_EXPORT void SetEmissivity(double emissivity) {
    simLogCall(__func__, {simArgument(emissivity)});
    simSetEmissivity(emissivity);
}

SIM_EXPORT void SetUnitMode(int32_t mode) {
    simLogCall(__func__, {simArgument(mode)});
    simSetUnitMode(mode);
}
