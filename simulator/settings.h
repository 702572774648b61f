// The simulated camera's settings, from environment variables read once, at the library's first
// call: every part of the camera reads them here.
//   THERMAL_SIM_FPS           frames per second (default 25; 0 = as fast as possible)
//   THERMAL_SIM_FRAMES        frames delivered before the camera falls silent (0 = none ever;
//                             unset = no limit)
//   THERMAL_SIM_START_RESULT  the 32-bit value Start returns (default 1; 0x.. accepted)
//   THERMAL_SIM_VERSION       GetSDKVersion's value (default 10001; 0x.. accepted)
//   THERMAL_SIM_MODE          a fault to play (modes.h; default normal)
//   THERMAL_SIM_PEERS         ReadTemperatureAtPoint waits until this many processes in the
//                             folder have called it (unset: it waits for none)
//   THERMAL_SIM_CALL_LOG      a file each export call appends a line to, with its arguments
//                             (unset: no log)
// An empty variable counts as unset.
#pragma once

#include <cstdint>
#include <string>

#include "modes.h"

struct Settings {
    double fps = 25.0;
    long long frame_limit = -1;  // < 0: no limit
    uint32_t start_result = 1;
    int32_t sdk_version = 10001;
    Mode mode = Mode::normal;
    int peers = 0;         // processes that meet in ReadTemperatureAtPoint; 0: none
    std::string call_log;  // empty: no log
};

const Settings& simSettings();
