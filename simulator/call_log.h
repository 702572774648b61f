// The simulated camera's call log: every export's call with its arguments, one line each, so that
// a test can tell what the harness called and in which order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// With THERMAL_SIM_CALL_LOG naming a file (settings.h), appends one line to it: the export `call`
// and its arguments, as in "SetTempBoundary 30 44 37". Every export calls it first, with __func__.
void simLogCall(const char* call, std::initializer_list<std::string> arguments = {});
// Arguments as the call log writes them, whatever the C locale: a double in the fewest digits
// that read back as the same double ("0.98"), a handler as "set" or "null".
std::string simArgument(int32_t value);
std::string simArgument(double value);
std::string simHandlerArgument(bool set);
