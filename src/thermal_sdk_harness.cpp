// thermal_sdk_harness: brings up a thermal camera through its vendor's ThermalSDK library and
// reports what comes back. Takes no arguments but --help (-h, /?) and --version, which answer
// without a run; see README.md for what it prints. The process started is the guardian, which
// runs the run in a second one (src/guardian.h).
#include "command_line.h"
#include "guardian.h"

int main(int argc, char** argv) {
    const CommandLineRequest request = commandLineRequest(argc, argv);
    if (request != CommandLineRequest::run) {
        return answerCommandLine(request);
    }
    return runGuarded();
}
