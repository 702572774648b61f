// Linux backend: the guardian names the frames of a crashed worker's thread from outside, by
// ptrace and the modules' own unwind tables and symbols (elfutils' libdw). Never in the crashed
// process: libdw allocates, and the unwinder there would take the dynamic loader's lock.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "platform/crash.h"

// Unwinds thread `thread` of process `process` (which waits, in its crash handler) from the
// faulting instruction `fault` on, and names each frame: its module and the offset into it from
// the guardian's own look at the process's mappings, and the function, file and line from the
// module's symbols, or a separate debug file found by its build id or debug link. The frames
// before the faulting instruction (the handler's own) are left out. No frames, with
// `named->why_not`, when the thread cannot be read or the walk never reaches `fault`.
void linuxNameThreadFrames(pid_t process, pid_t thread, uintptr_t fault, NamedFrames* named);
