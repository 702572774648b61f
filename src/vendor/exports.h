// The library's exports the harness binds, the one list of them: the binding's table, the names
// of the calls and their slots all come from it. Each entry is
// X(name, required, without): the export's exact name (its function type is name##Function, in
// thermal_sdk.h); whether the run cannot go on without it; and what the run loses when it is
// absent, said as "without <name>, <without>" (nullptr: nothing worth a line). In the order they
// are looked up, which is the order standard error names the absent ones in.
#pragma once

#define THERMAL_SDK_EXPORTS(X)                                                    \
    X(Start, true, nullptr)                                                       \
    X(Stop, false, "capture is never stopped")                                    \
    X(SetNewIRFrameDelegate, true, nullptr)                                       \
    X(SetNewDistanceDelegate, false, nullptr)                                     \
    X(SetDistanceError, false, nullptr)                                           \
    X(ReadTemperatureAtPoint, false,                                              \
      "the temperature dump shows the harness's own zeroed block, not a reading") \
    X(SetTempBoundary, false, nullptr)                                            \
    X(SetEmissivity, false, nullptr)                                              \
    X(GetSDKVersion, false, "the version -1 is the harness's, not the library's") \
    X(SetUnitMode, false, nullptr)
