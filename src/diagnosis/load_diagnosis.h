// Why a library failed to load, told on standard error one fact a line: the folders searched and
// whether the file is in each, a file of the wrong machine or no valid PE image, DLLs it needs
// (and those they need) that cannot be found, functions a needed DLL lacks, and what to do about
// each. On a platform whose libraries are no PE images it says nothing. The binding's other call
// into the diagnosis, after a library loaded without some exports, is tellDecoratedExports
// (export_names.h, included for it).
#pragma once

#include <cstdint>

#include "diagnosis/export_names.h"
#include "diagnosis/walk_storage.h"

// After a failed load of `file_name` with `error_code`. `sdk_folder` is the library directory the
// harness set, searched right after its own folder.
void diagnoseLoadFailure(const char* file_name, const char* sdk_folder, uint32_t error_code);

// What the last diagnosis did (walk_storage.h), bounded whatever the files claim.
LoadDiagnosisWork lastLoadDiagnosisWork();
