// What a DLL's name says before any file is looked at, and DLL files opened as PE images through
// the platform layer.
#pragma once

#include "pe/pe_image.h"

// Names Windows resolves without a file on the search path: API sets ("api-ms-win-...",
// "ext-ms-...", any letter case).
bool isApiSetName(const char* dll_name);
// An API set of the Universal C runtime ("api-ms-win-crt-..."): ucrtbase.dll stands behind them.
bool isUniversalCRuntimeName(const char* dll_name);
// The Visual C++ 8 and 9 run-times (msvcr80.dll, msvcp90.dll, ...), side-by-side assemblies that
// Windows finds through the importing DLL's manifest, not the search path.
bool isSideBySideRuntimeName(const char* dll_name);

// Opens the file at `path` as a PE image read through the platform layer; when it is not
// opened, `error` says why. A file so opened is closed with closePeFile.
enum class PeFileStatus { opened, unreadable, invalid };
PeFileStatus openPeFile(const char* path, PeImage* image, PeError* error);
void closePeFile(PeImage* image);
