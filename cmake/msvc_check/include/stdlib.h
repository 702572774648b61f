// stdlib.h as the Universal C runtime's declares it: Wine's, with MB_CUR_MAX and the few
// functions libc++ and GoogleTest name that it leaves out.
#pragma once

#include_next <stdlib.h>

#ifndef MB_CUR_MAX
#define MB_CUR_MAX ___mb_cur_max_func()
#endif

#ifdef __cplusplus
extern "C" {
#endif
_ACRTIMP float __cdecl _strtof_l(const char*, char**, _locale_t);
_ACRTIMP double __cdecl _strtod_l(const char*, char**, _locale_t);
_ACRTIMP unsigned int __cdecl _set_abort_behavior(unsigned int flags, unsigned int mask);
#ifdef __cplusplus
}
#endif
