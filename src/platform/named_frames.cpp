// The worker's side of the guardian's names for a crash's frames, the same on every platform.
#include <string.h>

#include "platform/crash.h"

bool takeNamedFrames(const NamedFrames& answer, NamedFrames* named) {
    memcpy(named, &answer, sizeof *named);
    named->why_not[sizeof named->why_not - 1] = '\0';
    if (named->count < 0 || named->count > kMaxNamedFrames) {
        named->count = 0;
    }
    for (int i = 0; i < named->count; ++i) {
        NamedFrame& frame = named->frames[i];
        frame.module[sizeof frame.module - 1] = '\0';
        frame.function[sizeof frame.function - 1] = '\0';
        frame.file[sizeof frame.file - 1] = '\0';
    }
    return named->count > 0;
}
