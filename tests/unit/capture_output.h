// Captures what the code under test writes to standard output (file descriptor 1) or, given 2,
// to standard error. Line ends come back as "\n" alone.
#pragma once

#include <string>

void beginCapture(int descriptor = 1);
std::string endCapture();
