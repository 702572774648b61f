// The harness without its guardian, for the guardian's cost benchmark only: the run in the
// process started, as it was before there was a guardian.
#include "run_driver.h"

int main() {
    return runHarness();
}
