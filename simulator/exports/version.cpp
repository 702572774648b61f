#include "simulated_camera.h"

SIM_EXPORT int32_t GetSDKVersion() {
    return simSdkVersion();
}
