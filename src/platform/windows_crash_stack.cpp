// Windows backend: the calls that led to a crash, unwound from a context by the x64 unwind data
// every module carries (.pdata; mingw-w64's GCC writes it too), as a debugger unwinds. Only the
// faulting thread's own stack is read.
#include "platform/windows_crash_parts.h"

CrashingThread currentCrashingThread() {
    CrashingThread thread = {GetCurrentThreadId(), 0, 0};
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    thread.stack_low = static_cast<uintptr_t>(low);
    thread.stack_high = static_cast<uintptr_t>(high);
    return thread;
}

int walkCallStack(CONTEXT context, const CrashingThread& thread, uintptr_t* frames,
                  int max_frames) {
    int count = 0;
    while (count < max_frames) {
        const DWORD64 pc = context.Rip;
        frames[count++] = static_cast<uintptr_t>(pc);
        const DWORD64 stack = context.Rsp;
        if (stack < thread.stack_low || stack >= thread.stack_high ||
            !readableMemory(static_cast<uintptr_t>(stack), sizeof(DWORD64))) {
            break;
        }
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function =
            pc != 0 ? RtlLookupFunctionEntry(pc, &image_base, nullptr) : nullptr;
        if (function != nullptr) {
            void* handler_data = nullptr;
            DWORD64 establisher_frame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc, function, &context, &handler_data,
                             &establisher_frame, nullptr);
        } else {
            // A function without unwind data keeps nothing on the stack but its return address
            // (or was called through a null pointer).
            context.Rip = *reinterpret_cast<const DWORD64*>(stack);
            context.Rsp = stack + sizeof(DWORD64);
        }
        if (context.Rip == 0 || context.Rsp <= stack) {
            break;
        }
    }
    return count;
}
