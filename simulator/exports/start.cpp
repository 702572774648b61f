// Start returns 32 bits here, on purpose: the header's declaration of it is left out.
#define THERMAL_SDK_NO_EXPORT_DECLARATIONS
#include "call_log.h"
#include "settings.h"
#include "simulated_camera.h"

// Start returns 32 bits although the vendor's returns a one-byte boolean: a caller must read
// only the low byte (THERMAL_SIM_START_RESULT=0xABCDEF02 tests that).
SIM_EXPORT uint32_t Start() {
    simLogCall(__func__);
    // Here, not in the behaviour, so that the fault lies in Start itself.
    if (simSettings().mode == Mode::null_write_in_start) {
        volatile int* volatile target = nullptr;
        *target = 1;
    }
    return simStart();
}
