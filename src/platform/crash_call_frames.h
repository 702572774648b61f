// The crash backends' shared choice of which walked frames a report shows: the handler's own
// frames and the system's raise functions go, so that the first line after the faulting
// instruction names the code that raised.
#pragma once

#include <stdint.h>

#include "platform/crash.h"

typedef bool (*CrashFrameTest)(uintptr_t address);

// `walked`: return addresses, innermost first, from the fault's own context (then the first is
// the faulting instruction, already in `crash`) or from inside the handler (then
// `in_handler` tells its frames, and the first frame past them becomes the faulting
// instruction). Frames in a raise module that follow a faulting instruction in one are skipped;
// up to kMaxCrashFrames of the rest go into `crash`.
void takeCallFrames(const uintptr_t* walked, int count, CrashFrameTest in_handler,
                    CrashFrameTest in_raise_module, PlatformCrash* crash);
