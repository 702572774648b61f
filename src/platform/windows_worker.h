// Windows backend: what the worker's other backends learn of the guardian.
#pragma once

#include <cstdint>

// An interruption the guardian passed on (a console control event), or -1: none, or no guardian.
// It passes them through the memory both share, since a control event cannot be sent to a
// process without a console of its own (GenerateConsoleCtrlEvent fails under Wine without one).
int32_t windowsInterruptionPassedOn();
