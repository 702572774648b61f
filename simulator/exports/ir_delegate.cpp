#include "simulated_camera.h"

SIM_EXPORT void SetNewIRFrameDelegate(IRFrameHandler handler) {
    simSetIRFrameHandler(handler);
}
