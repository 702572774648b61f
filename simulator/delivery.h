// How the simulated camera hands frames to the harness's handler, each mode's way.
#pragma once

#include "settings.h"
#include "vendor/thermal_sdk.h"

// Starts delivering frames to `handler` as the settings' mode has it. Some modes deliver all
// theirs here, before this returns; the others from threads it adds to g_camera.threads, which
// run until g_camera.stop_requested. The caller holds g_camera.lock.
void startDelivery(const Settings& settings, IRFrameHandler handler);

// segv_default_in_start, own_filter_in_start, null_filter_in_start: the delivery thread writes
// through a null pointer before its next frame.
void requestDeliveryThreadFault();
