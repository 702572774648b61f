// The crash report's lines on what the exception itself carried: the delay-loaded DLL or
// function that was missing, the C++ exception's type and message. Written from inside the
// crash handler, as the report's other lines.
#pragma once

#include "platform/crash.h"

// Nothing when the crash carried no such details.
void writeExceptionDetails(const PlatformCrash& crash);
