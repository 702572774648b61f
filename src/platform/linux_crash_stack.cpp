// Linux backend: the calls that led to std::terminate, by the C++ runtime's unwinder (the
// program's unwind tables; no frame pointers needed). It takes the dynamic loader's lock, so it is
// walked from the terminate handler only, never from a signal handler. It allocates nothing.
#include <unwind.h>

#include "platform/linux_crash_parts.h"

namespace {

struct Walk {
    uintptr_t* frames;
    int count;
    int max_frames;
};

_Unwind_Reason_Code noteFrame(struct _Unwind_Context* context, void* data) {
    Walk* walk = static_cast<Walk*>(data);
    const uintptr_t address = static_cast<uintptr_t>(_Unwind_GetIP(context));
    if (address == 0 || walk->count == walk->max_frames) {
        return _URC_END_OF_STACK;
    }
    walk->frames[walk->count++] = address;
    return _URC_NO_REASON;
}

}  // namespace

int walkCallStack(uintptr_t* frames, int max_frames) {
    Walk walk = {frames, 0, max_frames};
    _Unwind_Backtrace(noteFrame, &walk);
    return walk.count;
}
