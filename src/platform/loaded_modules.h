// What a load brought into the process: the modules (DLLs, shared objects) loaded, where each
// came from, which folders are the system's own, and a file's version where files carry one.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the identities (load addresses) of the modules loaded now, the program's own left out,
// up to `capacity` of them; returns how many there are, which may be more.
int platformLoadedModules(uintptr_t* modules, int capacity);
// The full path of a module given by platformLoadedModules, in UTF-8; false when it has none
// (a module the kernel maps, such as Linux's vDSO) or it does not fit.
bool platformLoadedModulePath(uintptr_t module, char* path, size_t path_size);
// Whether `path` lies in a folder the system keeps its own libraries in (Windows: the system
// folder and the Windows folder, with all beneath it; Linux: the dynamic loader's default folders
// and those its cache lists), comparing the folders the links lead to.
bool platformInSystemLibraryFolder(const char* path);
// The FileVersion and ProductName strings of a file's version resource; false when it has none
// (and always where files carry no version: Linux). `product` comes empty when it has no name.
bool platformFileVersion(const char* path, char* version, size_t version_size, char* product,
                         size_t product_size);
