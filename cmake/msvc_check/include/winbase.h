// winbase.h as the Windows SDK has it: Wine's, with what it lacks.
#pragma once

// The SDK defines the DeleteFile macro before FILE_DISPOSITION_INFO, whose member it renames as
// it renames the code's `info.DeleteFile`; Wine's defines it after, and the two would disagree.
#define DeleteFile WINELIB_NAME_AW(DeleteFile)

#include_next <winbase.h>

#ifdef __cplusplus
extern "C" {
#endif
// Windows 8 and later.
WINBASEAPI VOID WINAPI GetCurrentThreadStackLimits(PULONG_PTR low_limit, PULONG_PTR high_limit);
#ifdef __cplusplus
}
#endif
