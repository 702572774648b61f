// The faults the simulated camera plays inside Start and Stop, by the mode (modes.h). The
// endings' faults they start are in ending_faults.h, the raised exceptions in raised_exceptions.h.
#pragma once

#include "modes.h"

// Plays the mode's fault that ends Start before it starts anything: exit(2), a C++ exception,
// a Visual C++ exception. True when Start must then return 0 at once (a Visual C++ exception
// outside Windows, which only says it is not raised there).
bool playFaultEndingStartAtOnce(Mode mode);

// Plays the mode's changes to the process inside Start, before frames are delivered: the
// current folder, the locale, standard output, descriptors, the umask, SIGPIPE, the threads that
// crash later. False when Start must fail: no locale with a decimal comma.
bool playFaultsInStart(Mode mode);

// Plays the mode's fault at the end of Start, once frames are being delivered.
void playFaultsAfterStart(Mode mode);

// Plays the mode's fault inside ReadTemperatureAtPoint, on the calling thread.
void playFaultsInProbe(Mode mode);

// Plays the mode's fault in Stop, before the delivery threads are stopped.
void playFaultsInStop(Mode mode);
