// psapi.h as the Windows SDK has it: Wine's, with what it lacks.
#pragma once

#include_next <psapi.h>

// EnumProcessModulesEx's filter (Windows Vista and later).
#ifndef LIST_MODULES_ALL
#define LIST_MODULES_DEFAULT 0x0
#define LIST_MODULES_32BIT 0x01
#define LIST_MODULES_64BIT 0x02
#define LIST_MODULES_ALL (LIST_MODULES_32BIT | LIST_MODULES_64BIT)
#endif
