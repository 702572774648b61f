// Windows backend: the guardian names a crashed worker's frames with the system's own debug-help
// library (dbghelp.dll, from the system's folder), from the modules' PDBs: beside each module,
// at the path its debug directory records, or in the local folders of _NT_SYMBOL_PATH (its
// srv* and symsrv* entries are ignored: no network request).
#pragma once

#include <stdint.h>
#include <windows.h>

#include "platform/crash.h"

// Names each of the `count` addresses (the faulting instruction first, then return addresses)
// in `process`, which waits in its crash handler: its module and the offset into it, and, where
// the module's symbols have them, the function, file and line. The addresses are numbers the
// worker's own walk found: only symbols are read for them.
void windowsNameFrames(HANDLE process, const uint64_t* addresses, int count, NamedFrames* named);
