// Why a library failed to load, told on standard error one fact a line: the folders searched and
// whether the file is in each, a file of the wrong machine or no valid PE image, DLLs it needs
// (and those they need) that cannot be found, functions a needed DLL lacks. Runs only after a
// failed load; on a platform whose libraries are no PE images it says nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnosis/pe_image.h"

// `sdk_folder` is the library directory the harness set, searched right after its own folder.
void diagnoseLoadFailure(const char* file_name, const char* sdk_folder, uint32_t error_code);

// The harness's own words for a load error code that the diagnosis cannot explain by the files
// (access denied, an initialisation routine that failed, a policy, ...); null for other codes.
const char* loadErrorMeaning(uint32_t error_code);

// After a library loaded without some exports: for each absent name, the decorated exports of
// the file at `library_path` that stand for it (a C++, stdcall or fastcall name). Only where
// libraries are PE images.
void tellDecoratedExports(const char* library_path, const char* const* absent, int absent_count);
// What kind of decorated name `exported` (its first `length` bytes; `whole` when that is all of
// it) is for the plain C name `plain`: "a C++ name ...", "a stdcall name ...", or null.
const char* decoratedNameKind(const char* exported, size_t length, bool whole, const char* plain);

// What the last diagnosis did, bounded whatever the files claim.
struct LoadDiagnosisWork {
    uint32_t files_opened;
    uint32_t names_compared;    // exported names read to look functions up
    uint32_t descriptors_read;  // import descriptors
};
LoadDiagnosisWork lastLoadDiagnosisWork();

// Opens the file at `path` as a PE image read through the platform layer; when it is not
// opened, `error` says why. A file so opened is closed with closePeFile.
enum class PeFileStatus { opened, unreadable, invalid };
PeFileStatus openPeFile(const char* path, PeImage* image, PeError* error);
void closePeFile(PeImage* image);

// Names Windows resolves without a file on the search path: API sets ("api-ms-win-...",
// "ext-ms-...", any letter case).
bool isApiSetName(const char* dll_name);
// The Visual C++ 8 and 9 run-times (msvcr80.dll, msvcp90.dll, ...), side-by-side assemblies that
// Windows finds through the importing DLL's manifest, not the search path.
bool isSideBySideRuntimeName(const char* dll_name);
