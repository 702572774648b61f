// What a successful load brought in, told on standard error one fact a line: the library's file
// version, each DLL (shared object) the load took from outside the library's folder and the
// system's folders, and each delay-loaded DLL that cannot be found.
#pragma once

// Before the load: which modules the process holds already, so that only those the load brings
// in are looked at afterwards.
void noteModulesBeforeLoad();

// After the library loaded from `library_path` (its "loaded" line printed). `file_name` and
// `sdk_folder` as for diagnoseLoadFailure.
void tellWhatLoaded(const char* library_path, const char* file_name, const char* sdk_folder);
