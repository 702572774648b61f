// Loading the library and finding its exports.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes follow Windows on every platform: 126 when no file of that name is found (or a
// library it needs is missing), 193 when a file is found but cannot be loaded, 127 when a
// library it needs lacks a function. On failure the loader's own reason, when it gives one
// (Linux: dlerror's text; Windows: none), is written into `reason`.
void platformSetLibraryDirectory(const char* directory);
void* platformLoadLibrary(const char* file_name, uint32_t* error_code, char* reason = nullptr,
                          size_t reason_size = 0);
void* platformFindSymbol(void* library, const char* name);
// The file the load of `file_name` takes, told before the load (Linux: the file it opens; Windows:
// the file Windows' loader finds, by a look that runs none of its code), or `file_name` itself
// when that cannot be told: what a report of the load names while the loader may be locked.
void platformPathToLoad(const char* file_name, char* path, size_t path_size);
// What runs inside the load of a library: "its constructors" (Linux), "DllMain" (Windows).
const char* platformLibraryStartUpCode();
// The full path of the file a loaded library came from.
bool platformLoadedLibraryPath(void* library, char* path, size_t path_size);
