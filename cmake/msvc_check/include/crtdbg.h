// crtdbg.h as the Universal C runtime's declares it: Wine's, with the report's destinations,
// which GoogleTest sets.
#pragma once

#include_next <crtdbg.h>

#ifndef _CRTDBG_MODE_FILE
#define _CRTDBG_MODE_FILE 0x1
#define _CRTDBG_MODE_DEBUG 0x2
#define _CRTDBG_MODE_WNDW 0x4
#endif
#ifndef _CRTDBG_FILE_STDERR
typedef void* _HFILE;
#define _CRTDBG_FILE_STDERR ((_HFILE)(intptr_t)-5)
#ifdef __cplusplus
extern "C" {
#endif
_ACRTIMP _HFILE __cdecl _CrtSetReportFile(int, _HFILE);
#ifdef __cplusplus
}
#endif
#endif
