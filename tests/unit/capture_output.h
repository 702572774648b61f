// Captures what the code under test writes to standard output (file descriptor 1) or, given 2,
// to standard error. Line ends come back as "\n" alone.
#pragma once

#include <string>

void beginCapture(int descriptor = 1);
std::string endCapture();

// Points `descriptor` (1, 2) at what `target` is open on, after flushing the C streams. Returns
// a copy of what it was open on, for restoreDescriptor, or -1 (and nothing changed) on failure.
int redirectDescriptor(int descriptor, int target);
// Points `descriptor` back at `saved`, redirectDescriptor's copy, and closes the copy.
void restoreDescriptor(int descriptor, int saved);
