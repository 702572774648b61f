/*
 * Logs the call and returns the simulated camera's SDK version.
 */
#include "call_log.h"
#include "simulated_camera.h"

SIM_EXPORT int32_t GetSDKVersion() {
    simLogCall(__func__);
    return simSdkVersion();
}
