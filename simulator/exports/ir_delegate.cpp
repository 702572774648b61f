/*
 * Logs whether a handler came, then passes it to the camera.
 */
#include "call_log.h"
#include "simulated_camera.h"

SIM_EXPORT void SetNewIRFrameDelegate(IRFrameHandler handler) {
    simLogCall(__func__, {simHandlerArgument(handler != nullptr)});
    simSetIRFrameHandler(handler);
}
