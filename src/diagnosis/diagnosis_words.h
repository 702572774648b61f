// Every sentence the load diagnosis says, each a line on standard error: this file answers "why
// does it say X?". A line about a DLL the library needs begins with the chain that needs it,
// given as names, the library first ("ThermalSDK.dll needs <path>\vendor_core.dll, which needs
// imaging.dll").
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe/pe_delay_imports.h"
#include "pe/pe_image.h"
#include "platform/library_search.h"

// The harness's own words for a load error code that the diagnosis cannot explain by the files
// (access denied, an initialisation routine that failed, a policy, ...); null for other codes.
const char* loadErrorMeaning(uint32_t error_code);

// The harness's words for the code, when it has some (loadErrorMeaning), as a line.
void sayLoadErrorMeaning(uint32_t error_code);
// The error code, the system's words for it and the harness's, one line each.
void sayLoadError(uint32_t error_code, const char* file_name);
// The library is in no folder searched: the folders, in order, each once.
void sayInNoFolder(const char* file_name);
// A file of the library's name in the current folder, which is not searched.
void sayCurrentFolderNotSearched(const char* path, const char* file_name);
// What to do when the library is in no folder searched.
void sayPutHarnessBeside(const char* file_name);
// The simulated camera that comes with the harness, in `path`, beside it (the Windows zip).
void saySimulatedCameraBeside(const char* path, const char* folder);
// The simulated camera installed with the harness (Linux), in `path`, apart from it.
void saySimulatedCameraInstalled(const char* path, const char* folder);
void sayFoundAt(const char* file_name, const char* path);
// What is wrong with the library's own file, and what to do.
void sayLibraryUnreadable(const char* path);
void sayLibraryNotPeImage(const char* path, const PeError& error);
void sayLibraryOfOtherMachine(const char* path, const char* file_name, uint16_t machine,
                              uint16_t own_machine);
void sayNothingMissing(const char* file_name, uint32_t error_code);

// What is wrong with a DLL at the end of a chain (`chain[length - 1]`, a name or a path).
enum class ChainFinding {
    api_set_missing,  // Windows has no such API set
    side_by_side,     // a side-by-side run-time: cannot tell
    not_found,        // in none of the folders searched
    could_not_tell,   // the loader could not say (`error_code`)
    unreadable,       // found, cannot be read
    not_pe_image,     // found, damaged (`error`)
    other_machine,    // found, of `machine`
};
struct ChainFact {
    ChainFinding finding;
    uint32_t error_code;
    const PeError* error;
    uint16_t machine;
};
void sayChainFact(const char* const* chain, int length, const ChainFact& fact);
// An imported DLL's name too long to be a file name: the chain down to the importer, then the
// name, read from `image`.
void sayNameTooLong(const char* const* chain, int length, const PeImage& image, const PeName& name);
// A DLL whose import or export tables are damaged.
void sayDllDamaged(const char* dll, const PeError& error);
// A forwarded function whose target DLL is in no folder searched.
void sayForwarderTargetMissing(const char* exporter, const PeImage& importer_image,
                               const PeName& function, const char* importer, const char* target);
// A function the DLL lacks: by name, by ordinal, or more than the lines told.
void sayLacksFunction(const char* dll, const PeImage& importer_image, const PeName& function,
                      const char* importer);
void sayLacksOrdinal(const char* dll, uint16_t ordinal, const char* importer);
void sayLacksMoreFunctions(const char* dll, const char* importer);
// What to do about a DLL that lacks functions: another version than the SDK's.
void sayInstallSdksVersion(const char* dll);

// The walk's limits, said once each.
void sayBudgetSpent(uint32_t files_opened, uint32_t names_compared, uint32_t descriptors_read);
void sayTooManyDlls(int limit);
void sayTooManyFollowed(int limit);
void sayTooManyPairs(int limit);

// A decorated export of a library that loaded, which stands for the plain name `plain`.
enum class DecoratedKind { none, cpp, stdcall, fastcall };
void sayDecoratedExport(const PeImage& image, const PeName& name, DecoratedKind kind,
                        const char* plain);

// After a successful load: the library's version resource (`product` empty when it names none).
void sayFileVersion(const char* path, const char* version, const char* product);
// A DLL (shared object) the load took from outside the library's folder and the system's: from
// the searched folder of `kind` (null when none of them holds it), of `version` (null: none).
void sayHelperFromElsewhere(const char* path, const LibraryFolderKind* kind, const char* version);
// Another copy of the loaded library, `path`, in a folder the search reaches after the loaded
// one's: that folder's kind (null: a folder no kind names), the copy loaded, and the kind of the
// folder it came from (null likewise).
void sayShadowedCopy(const char* path, const LibraryFolderKind* kind, const char* loaded_path,
                     const LibraryFolderKind* loaded_kind);
// What to do to load one of the other copies, once after them.
void sayHowToLoadAnotherCopy();
// A DLL the loaded library delay-loads that the loader's search does not find, and the functions
// whose first call will fail for it.
void sayDelayLoadMissing(const char* library_path, const char* dll, const PeImage& image,
                         const PeDelayImportedDll& delay_dll);
// The loaded library's delay-import directory is damaged: what it delay-loads is not checked.
void sayDelayImportsUnreadable(const char* library_path, const PeError& error);
