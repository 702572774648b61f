// time.h as the Universal C runtime's declares it: Wine's, with timespec (C11), which libc++'s
// threads use, and localtime_s.
#pragma once

#include_next <time.h>

#ifndef _TIMESPEC_DEFINED
#define _TIMESPEC_DEFINED
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
#endif

#ifndef _USE_32BIT_TIME_T
static __inline errno_t localtime_s(struct tm* result, const time_t* time) {
    return _localtime64_s(result, time);
}
#endif
