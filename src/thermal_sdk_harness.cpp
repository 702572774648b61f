// thermal_sdk_harness: brings up a thermal camera through its vendor's ThermalSDK library and
// reports what comes back. Takes no arguments; see README.md for what it prints.
#include "run_driver.h"

int main() {
    return runHarness();
}
