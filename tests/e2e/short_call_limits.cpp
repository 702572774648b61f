// Short limits for the library calls, so that the end-to-end cases of a call that never returns
// take seconds: linked into thermal_sdk_harness_short_limits in place of src/call_limits.cpp.
#include "library_watch.h"

uint32_t libraryCallLimitMs(LibraryCall call) {
    return call == LibraryCall::Start ? 2000 : 1000;
}
