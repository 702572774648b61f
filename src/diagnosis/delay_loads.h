// The DLLs a loaded library delay-loads: Windows loads one only at the first call of one of its
// functions, so one that is missing does not stop the load but fails that call (exception
// 0xC06D007E), often in the middle of Start. Each such DLL that the loader's search cannot find is
// told before the run calls the library.
#pragma once

// The library at `library_path`, loaded; g_walk and the search folders started for it. Returns
// how many delay-loaded DLLs were told missing.
int tellMissingDelayLoads(const char* library_path);
