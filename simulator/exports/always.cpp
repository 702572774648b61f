// Exports every built library has, the variants too.
#include "call_log.h"
#include "simulated_camera.h"

SIM_EXPORT int32_t IsWorking() {
    simLogCall(__func__);
    return simIsWorking();
}

SIM_EXPORT void Trigger() {
    simLogCall(__func__);
}
