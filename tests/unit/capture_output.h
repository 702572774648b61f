// Captures what the code under test writes to standard output (file descriptor 1).
#pragma once

#include <string>

void beginCapture();
std::string endCapture();
