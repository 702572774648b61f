/*
 * Chooses which walked frames a crash report lists. When no faulting instruction is known, the
 * handler's frames are dropped and the next frame becomes it. Raise-module frames are skipped when
 * the fault lies in one, then at most kMaxCrashFrames are copied.
 */
#include "platform/crash_call_frames.h"

void takeCallFrames(const uintptr_t* walked, int count, CrashFrameTest in_handler,
                    CrashFrameTest in_raise_module, PlatformCrash* crash) {
    int next = 0;
    if (crash->instruction_address == 0) {
        while (next < count && in_handler(walked[next])) {
            ++next;
        }
        if (next < count) {
            crash->instruction_address = walked[next++];
        }
    } else if (count > 0 && walked[0] == crash->instruction_address) {
        // A walk from the fault's own context starts at the faulting instruction, which is already
        // recorded, so it is not listed again.
        next = 1;
    }
    if (crash->instruction_address != 0 && in_raise_module(crash->instruction_address)) {
        while (next < count && in_raise_module(walked[next])) {
            ++next;
        }
    }
    crash->frame_count = 0;
    while (next < count && crash->frame_count < kMaxCrashFrames) {
        crash->frames[crash->frame_count++] = walked[next++];
    }
}
