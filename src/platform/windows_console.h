// Windows backend: the handles standard output and error go to.
#pragma once

#include <windows.h>

// Safe in a crash: the copies kept of the standard handles once platformKeepConsoleStreams was
// called (platform/console_output.h), the standard handles themselves until then.
HANDLE consoleStdoutHandle();
HANDLE consoleStderrHandle();
