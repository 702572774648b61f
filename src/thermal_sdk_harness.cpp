// thermal_sdk_harness: brings up a thermal camera through its vendor's ThermalSDK library and
// reports what comes back. Takes no arguments; see README.md for what it prints. The process
// started is the guardian, which runs the run in a second one (src/guardian.h).
#include "guardian.h"

int main() {
    return runGuarded();
}
