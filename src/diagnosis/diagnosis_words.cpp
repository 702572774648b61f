/*
 * Turns what the dependency walk and the load checks find into lines on standard error. Each line
 * is opened with consoleBeginErrorLine and closed with consoleEndLine. Between them, paths and
 * names of any length go through consoleWrite, and short formatted pieces go through
 * consoleWriteFormatted. Many findings are followed by a second line that says what to do. Folder
 * lists come from searchFolder and folderReach, with g_walk.folder and g_walk.later as scratch
 * buffers that these functions overwrite. Static buffers in writeErrorText, inLibrarySubfolder and
 * sayPutBesideLibrary make those functions non-reentrant.
 */
#include "diagnosis/diagnosis_words.h"

#include <cstring>

#include "console.h"
#include "diagnosis/dll_files.h"
#include "diagnosis/name_compare.h"
#include "diagnosis/search_folders.h"
#include "diagnosis/walk_storage.h"
#include "platform/library_search.h"

namespace {

// Ends the line begun on standard error with a short formatted piece (paths and names of any
// length go through consoleWrite).
template <typename... Arguments>
void finishLine(const char* format, Arguments... arguments) {
    consoleWriteFormatted(format, arguments...);
    consoleEndLine();
}

// One short line on standard error.
template <typename... Arguments>
void tell(const char* format, Arguments... arguments) {
    consoleBeginErrorLine();
    finishLine(format, arguments...);
}

// One line of pieces of any length.
void tellPieces(const char* first, const char* second, const char* third = "") {
    consoleBeginErrorLine();
    consoleWrite(first);
    consoleWrite(second);
    consoleWrite(third);
    consoleEndLine();
}

// The switch has no default, so the return after it covers a value that matches none of the listed
// kinds.
const char* folderKindText(LibraryFolderKind kind) {
    switch (kind) {
        case LibraryFolderKind::program:
            return "the harness's folder";
        case LibraryFolderKind::sdk:
            return "the SDK folder";
        case LibraryFolderKind::system:
            return "the system folder";
        case LibraryFolderKind::windows:
            return "the Windows folder";
        case LibraryFolderKind::path:
            return "the PATH folder";
        case LibraryFolderKind::library_path:
            return "the LD_LIBRARY_PATH folder";
        case LibraryFolderKind::loader_cache:
            return "a folder of the loader's cache";
        case LibraryFolderKind::loader_default:
            return "the loader's default folder";
    }
    return "the folder";
}

// What to add when a folder comes again later in the search order, as `again`.
const char* alsoText(LibraryFolderKind first, LibraryFolderKind again) {
    // Example: a folder first met as a PATH entry and met again on PATH adds nothing (nullptr).
    // The SDK folder met again on PATH adds ", also on PATH". A later SDK-folder entry adds ",
    // also the SDK folder", and any other later kind adds ", also searched again".
    if (again == LibraryFolderKind::path) {
        return first == LibraryFolderKind::path ? nullptr : ", also on PATH";
    }
    return again == LibraryFolderKind::sdk ? ", also the SDK folder" : ", also searched again";
}

// Writes ": <the system's words>" for a load error code, when the system has words for it. Its
// texts name the file as "%1" ("%1 is not a valid Win32 application."), which is put in.
void writeErrorText(uint32_t error_code, const char* file_name) {
    // Static, so it stays off the stack but is shared between calls. When the system gives no
    // text, or an empty one, nothing is written, not even the ": ".
    static char text[1024];
    if (!platformLoadErrorText(error_code, text, sizeof text) || text[0] == '\0') {
        return;
    }
    consoleWrite(": ");
    char* rest = text;
    // Each "%1" is cut off by writing '\0' over it; the part before it is written, then the file
    // name, and rest moves past the two characters. Example: "%1 is not a valid Win32
    // application." writes "", then file_name, then " is not a valid Win32 application.".
    for (char* insert = std::strstr(rest, "%1"); insert != nullptr;
         insert = std::strstr(rest, "%1")) {
        *insert = '\0';
        consoleWrite(rest);
        consoleWrite(file_name);
        rest = insert + 2;
    }
    consoleWrite(rest);
}

// Writes a name of the image, of any length, a piece at a time.
void writeName(const PeImage& image, const PeName& name) {
    // 256 characters a piece plus the terminator. Example: a name of 600 bytes is read as 256, 256
    // and 88. A piece that cannot be read ends the name there, with no mark.
    char piece[257];
    for (uint32_t offset = 0; offset < name.length; offset += sizeof piece - 1) {
        const uint32_t left = name.length - offset;
        const size_t size = left < sizeof piece - 1 ? left : sizeof piece - 1;
        PeError error;
        if (!peNamePiece(image, name, offset, piece, size, &error)) {
            return;
        }
        piece[size] = '\0';
        consoleWrite(piece);
    }
}

// Writes "A.dll needs <folder>\B.dll, which needs C.dll" for the chain, the library first.
void writeChain(const char* const* chain, int length) {
    // chain[0] is read unconditionally, so length must be at least 1. Example: {"A.dll",
    // "C:\x\B.dll", "C.dll"} with length 3 gives "A.dll needs C:\x\B.dll, which needs C.dll".
    consoleWrite(chain[0]);
    for (int i = 1; i < length; ++i) {
        consoleWrite(i == 1 ? " needs " : ", which needs ");
        consoleWrite(chain[i]);
    }
}

// Writes the folders searched for `name`, each once: "first; second; ...".
void writeFoldersSearched(const char* name) {
    LibraryFolderKind kind;
    size_t units = 0;
    int written = 0;
    // Only folders the loader searches for this name are written, each at its first place in the
    // order, with "; " between them. When none qualifies, nothing is written after "not found in
    // ".
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        if (folderReach(g_walk.folder, kind, name, &units) == FolderReach::searched &&
            !searchedBefore(index, g_walk.folder)) {
            consoleWrite(written++ > 0 ? "; " : "");
            consoleWrite(g_walk.folder);
        }
    }
}

// A folder the loader does not search for `name`, where it would come in the order.
void sayNotSearched(int index, const char* folder, LibraryFolderKind kind, FolderReach reach,
                    const char* name, size_t units) {
    // A PATH entry that is too long is named by its number, not its text. The limit is shown as
    // kPlatformPathUnits - 1 characters.
    if (reach == FolderReach::entry_too_long) {
        tell(
            "PATH entry %d is not searched: it is longer than the %u characters Windows' loader "
            "takes, or no valid UTF-16",
            pathEntryNumber(index), static_cast<unsigned>(kPlatformPathUnits - 1));
        return;
    }
    // Any other reach is told with the length folderReach computed for this folder and name, in
    // `units`.
    consoleBeginErrorLine();
    consoleWrite(folderKindText(kind));
    consoleWrite(" ");
    consoleWrite(folder);
    consoleWrite(" is not searched for ");
    consoleWrite(name);
    finishLine(": its path there would be %u characters, more than the %u Windows' loader takes",
               static_cast<unsigned>(units), static_cast<unsigned>(kPlatformPathUnits - 1));
}

// Each folder the loader does not search for `name`, before a line that lists those searched.
void sayFoldersNotSearched(const char* name) {
    LibraryFolderKind kind;
    size_t units = 0;
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        const FolderReach reach = folderReach(g_walk.folder, kind, name, &units);
        // An entry that is too long is told at every place it occurs. A path that would be too
        // long is told only at the folder's first place in the order.
        if (reach == FolderReach::entry_too_long ||
            (reach == FolderReach::path_too_long && !searchedBefore(index, g_walk.folder))) {
            sayNotSearched(index, g_walk.folder, kind, reach, name, units);
        }
    }
}

// A copy of a missing DLL one folder down from the library's (an SDK's bin\deps, say), into
// `path`: the loader never looks there.
bool inLibrarySubfolder(const char* name, char* path) {
    // The whole kPlatformPathBytes is copied, so g_walk.library_path must be readable for that
    // many bytes. An empty library path gives no subfolder to look in.
    static char folder[kPlatformPathBytes];
    if (g_walk.library_path[0] == '\0') {
        return false;
    }
    std::memcpy(folder, g_walk.library_path, sizeof folder);
    char* last = nullptr;
    // The last '/' or '\' marks the end of the folder. Example: "C:\sdk\bin\cam.dll" is cut to
    // "C:\sdk\bin". A path with no separator has no folder, and false is returned.
    for (char* at = folder; *at != '\0'; ++at) {
        last = *at == '/' || *at == '\\' ? at : last;
    }
    if (last == nullptr) {
        return false;
    }
    *last = '\0';
    return platformFileInSubfolder(folder, name, path, kPlatformPathBytes);
}

// What to do about a missing DLL: the library's own folder is searched first.
void sayPutBesideLibrary(const char* name) {
    static char found[kPlatformPathBytes];
    consoleBeginErrorLine();
    consoleWrite("put ");
    consoleWrite(name);
    consoleWrite(" beside ");
    consoleWrite(g_walk.library_name);
    // Example: "put dep.dll beside cam.dll: the SDK keeps one in a folder below the library's,
    // C:\sdk\bin\deps\dep.dll, where the loader does not look".
    if (inLibrarySubfolder(name, found)) {
        consoleWrite(": the SDK keeps one in a folder below the library's, ");
        consoleWrite(found);
        consoleWrite(", where the loader does not look");
    }
    consoleEndLine();
}

// Writes the functions delay-imported from `dll`, "a, b or c", at most kMaxLackLines of them.
void writeDelayImportedFunctions(const PeImage& image, const PeDelayImportedDll& dll) {
    PeImportedFunction function;
    PeError error;
    uint32_t index = 0;
    // Stops after kMaxLackLines names, or at the first index that is not an item (end or damaged).
    // Either way, index is left at the count written.
    for (; static_cast<int>(index) < kMaxLackLines; ++index) {
        if (peDelayImportedFunction(image, dll, index, &function, &error) != PeStep::item) {
            break;
        }
        consoleWrite(index == 0 ? "" : ", ");
        if (function.by_ordinal) {
            consoleWriteFormatted("the function with ordinal %u",
                                  static_cast<unsigned>(function.ordinal));
        } else {
            writeName(image, function.name);
        }
    }
    // One more entry is read past the last one written. Example: with kMaxLackLines names written
    // and more delay imports behind them, " and more" follows.
    if (peDelayImportedFunction(image, dll, index, &function, &error) == PeStep::item) {
        consoleWrite(" and more");
    }
}

// What to do about a DLL built for another machine than the harness's.
void sayTakeSdksBuild(const char* name) {
    // The advice is given only when the harness itself is x64. A harness of any other machine gets
    // no line here.
    if (g_walk.own_machine != kPeMachineX64) {
        return;
    }
    consoleBeginErrorLine();
    consoleWrite("take the SDK's 64-bit ");
    consoleWrite(name);
    consoleWrite(" instead (SDKs often keep it in a folder named x64 or win64)");
    consoleEndLine();
}

// What to do about a damaged file.
void sayCopyAgain() {
    tell("copy or unpack it again: a copy cut short or changed on the way is no valid DLL");
}

}  // namespace

// The error number, the system's words for it with the file name put in, and then whatever
// sayLoadErrorMeaning adds for that code.
void sayLoadError(uint32_t error_code, const char* file_name) {
    consoleBeginErrorLine();
    consoleWriteFormatted("load error %lu", static_cast<unsigned long>(error_code));
    writeErrorText(error_code, file_name);
    consoleEndLine();
    sayLoadErrorMeaning(error_code);
}

void sayInNoFolder(const char* file_name) {
    // Walks the search order once. Skipped folders are left out, and so are repeats of an earlier
    // folder, except PATH entries that are too long. Folders not searched for this name are told
    // by sayNotSearched, and each searched folder gets a line of its own.
    tellPieces(file_name, " is in none of the folders searched, in order:");
    LibraryFolderKind kind;
    size_t units = 0;
    for (int index = 0; searchFolder(index, g_walk.folder, &kind); ++index) {
        const FolderReach reach = folderReach(g_walk.folder, kind, file_name, &units);
        if (reach == FolderReach::skipped ||
            (reach != FolderReach::entry_too_long && searchedBefore(index, g_walk.folder))) {
            continue;
        }
        if (reach != FolderReach::searched) {
            sayNotSearched(index, g_walk.folder, kind, reach, file_name, units);
            continue;
        }
        consoleBeginErrorLine();
        consoleWrite(folderKindText(kind));
        consoleWrite(" ");
        consoleWrite(g_walk.folder);
        // The same folder again later in the order: said once, here.
        LibraryFolderKind later_kind;
        bool told_path = false;
        // Looks through the rest of the order, in g_walk.later so that g_walk.folder stays intact,
        // for the same folder compared without case. Every later match adds its text, except that
        // ", also on PATH" is written at most once. Example: the SDK folder listed again as PATH
        // entries 4 and 6 gives "the SDK folder C:\sdk, also on PATH".
        for (int next = index + 1; searchFolder(next, g_walk.later, &later_kind); ++next) {
            if (!equalIgnoringCase(g_walk.later, g_walk.folder)) {
                continue;
            }
            const char* also = alsoText(kind, later_kind);
            if (also != nullptr && !(later_kind == LibraryFolderKind::path && told_path)) {
                consoleWrite(also);
                told_path = told_path || later_kind == LibraryFolderKind::path;
            }
        }
        consoleEndLine();
    }
}

void sayPutHarnessBeside(const char* file_name) {
    consoleBeginErrorLine();
    consoleWrite("put the harness beside the SDK's ");
    consoleWrite(file_name);
    consoleWrite(", or that file in one of these folders");
    // Linux's own way, the one its users reach for first.
    if (!platformLibrariesArePeImages()) {
        consoleWrite(
            ", or name its folder in LD_LIBRARY_PATH (LD_LIBRARY_PATH=<the SDK's folder> ");
        consoleWrite("<the harness>)");
    }
    consoleWrite(", and run again");
    consoleEndLine();
}

void sayCurrentFolderNotSearched(const char* path, const char* file_name) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(
        " is not searched: the current folder is left out of the search once the harness sets "
        "the SDK folder as the DLL directory; put the harness beside ");
    consoleWrite(file_name);
    consoleEndLine();
}

void saySimulatedCameraBeside(const char* path, const char* folder) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(
        " is the simulated camera that comes with the harness: to try the harness on it, "
        "copy that file beside the harness, or copy the harness into ");
    consoleWrite(folder);
    consoleWrite(" and run it from there");
    consoleEndLine();
}

void saySimulatedCameraInstalled(const char* path, const char* folder) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(
        " is the simulated camera installed with the harness: to try the harness on it, run it "
        "with LD_LIBRARY_PATH=");
    consoleWrite(folder);
    consoleEndLine();
}

void sayFoundAt(const char* file_name, const char* path) {
    consoleBeginErrorLine();
    consoleWrite("found ");
    consoleWrite(file_name);
    consoleWrite(" at ");
    consoleWrite(path);
    consoleEndLine();
}

void sayLibraryUnreadable(const char* path) {
    tellPieces(path, ": could not tell more, the file cannot be read");
    tell("check that you may read it: its permissions, or a security program holding it");
}

void sayLibraryNotPeImage(const char* path, const PeError& error) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(": not a valid PE image: ");
    consoleWrite(error.text);
    consoleEndLine();
    sayCopyAgain();
}

void sayLibraryOfOtherMachine(const char* path, const char* file_name, uint16_t machine,
                              uint16_t own_machine) {
    consoleBeginErrorLine();
    consoleWrite(path);
    finishLine(" is a %s DLL; the harness is %s and loads only %s DLLs", peMachineName(machine),
               peMachineName(own_machine), peMachineName(own_machine));
    sayTakeSdksBuild(file_name);
}

void sayNothingMissing(const char* file_name, uint32_t error_code) {
    consoleBeginErrorLine();
    consoleWrite("found no DLL or function missing for ");
    consoleWrite(file_name);
    // A code that loadErrorMeaning knows explains the failure by itself. Any other code leaves the
    // cause unknown, so the run is meant for the vendor.
    if (loadErrorMeaning(error_code) != nullptr) {
        finishLine(": the cause is the one load error %lu names",
                   static_cast<unsigned long>(error_code));
    } else {
        finishLine("; could not tell why it failed to load (error %lu)",
                   static_cast<unsigned long>(error_code));
        tell("send this run to the library's vendor");
    }
}

void sayChainFact(const char* const* chain, int length, const ChainFact& fact) {
    // The last link of the chain is the DLL or path the fact is about, so length must be at least
    // 1.
    const char* last = chain[length - 1];
    // For a missing DLL, the folders the loader skips for its name are told before the chain line,
    // which then lists the folders searched.
    if (fact.finding == ChainFinding::not_found) {
        sayFoldersNotSearched(last);
    }
    consoleBeginErrorLine();
    writeChain(chain, length);
    // Each listed finding ends its own line and returns. The consoleEndLine after the switch ends
    // the line only for a finding outside these cases.
    switch (fact.finding) {
        case ChainFinding::api_set_missing:
            finishLine(": %s",
                       isUniversalCRuntimeName(last)
                           ? "Windows has no such API set, so the Universal C runtime "
                             "(ucrtbase.dll) is missing: Windows 10 and later include it; on "
                             "older Windows install it with the Visual C++ Redistributable for "
                             "2015 or later (or the update KB2999226)"
                           : "Windows has no such API set: the DLL is made for a newer Windows");
            return;
        case ChainFinding::side_by_side:
            finishLine(
                ": could not tell whether it is there (a side-by-side assembly, found through a "
                "manifest)");
            return;
        case ChainFinding::not_found:
            consoleWrite(": not found in ");
            writeFoldersSearched(last);
            consoleEndLine();
            sayPutBesideLibrary(last);
            return;
        case ChainFinding::could_not_tell:
            // Gives "(error N: system text)", with the closing parenthesis written by finishLine.
            consoleWriteFormatted(": could not tell whether it is there (error %lu",
                                  static_cast<unsigned long>(fact.error_code));
            writeErrorText(fact.error_code, last);
            finishLine(")");
            return;
        case ChainFinding::unreadable:
            finishLine(": could not tell more, the file cannot be read");
            return;
        case ChainFinding::not_pe_image:
            // fact.error is read here, so a not_pe_image fact must carry the PeError. Other
            // findings may leave error null.
            consoleWrite(", which is not a valid PE image: ");
            consoleWrite(fact.error->text);
            consoleEndLine();
            sayCopyAgain();
            return;
        case ChainFinding::other_machine:
            finishLine(", which is a %s DLL; the harness is %s", peMachineName(fact.machine),
                       peMachineName(g_walk.own_machine));
            sayTakeSdksBuild(last);
            return;
    }
    consoleEndLine();
}

void sayNameTooLong(const char* const* chain, int length, const PeImage& image,
                    const PeName& name) {
    // The chain holds only the importers. The too-long name is written straight from the image, a
    // piece at a time, because it could not be copied into a buffer. A chain of one link reads
    // "A.dll needs <name>".
    consoleBeginErrorLine();
    writeChain(chain, length);
    consoleWrite(length == 1 ? " needs " : ", which needs ");
    writeName(image, name);
    finishLine(": not found, a name of %u bytes, longer than any file name", name.length);
}

void sayDllDamaged(const char* dll, const PeError& error) {
    tellPieces(dll, ": not a valid PE image: ", error.text);
    sayCopyAgain();
}

void sayForwarderTargetMissing(const char* exporter, const PeImage& importer_image,
                               const PeName& function, const char* importer, const char* target) {
    // Same order as a missing import: folders not searched come first, then the forwarder's line,
    // then the advice to put the target beside the library.
    sayFoldersNotSearched(target);
    consoleBeginErrorLine();
    consoleWrite(exporter);
    consoleWrite(" forwards the function ");
    writeName(importer_image, function);
    consoleWrite(", which ");
    consoleWrite(importer);
    consoleWrite(" imports, to ");
    consoleWrite(target);
    consoleWrite(": not found in ");
    writeFoldersSearched(target);
    consoleEndLine();
    sayPutBesideLibrary(target);
}

void sayLacksFunction(const char* dll, const PeImage& importer_image, const PeName& function,
                      const char* importer) {
    consoleBeginErrorLine();
    consoleWrite(dll);
    consoleWrite(" lacks the function ");
    writeName(importer_image, function);
    consoleWrite(", which ");
    consoleWrite(importer);
    consoleWrite(" imports");
    consoleEndLine();
}

void sayLacksOrdinal(const char* dll, uint16_t ordinal, const char* importer) {
    consoleBeginErrorLine();
    consoleWrite(dll);
    consoleWriteFormatted(" lacks the function with ordinal %u, which ",
                          static_cast<unsigned>(ordinal));
    consoleWrite(importer);
    consoleWrite(" imports");
    consoleEndLine();
}

void sayLacksMoreFunctions(const char* dll, const char* importer) {
    consoleBeginErrorLine();
    consoleWrite(dll);
    consoleWrite(" lacks more functions that ");
    consoleWrite(importer);
    consoleWrite(" imports");
    consoleEndLine();
}

void sayInstallSdksVersion(const char* dll) {
    const char* name = dll;
    // dll can be a full path, since shownName gives paths, so only what follows the last separator
    // is kept. Example: "C:\sdk\lib\dep.dll" gives "dep.dll".
    for (const char* at = dll; *at != '\0'; ++at) {
        name = *at == '/' || *at == '\\' ? at + 1 : name;
    }
    consoleBeginErrorLine();
    consoleWrite("put the ");
    consoleWrite(name);
    consoleWrite(" that came with the SDK beside ");
    consoleWrite(g_walk.library_name);
    consoleWrite(": this one is another version");
    consoleEndLine();
}

void sayBudgetSpent(uint32_t files_opened, uint32_t names_compared, uint32_t descriptors_read) {
    // All three counts are printed, whichever of them reached its limit.
    tell("stopped checking: %u files opened, %u names compared, %u imports read", files_opened,
         names_compared, descriptors_read);
}

void sayTooManyDlls(int limit) {
    tell("more than %d different DLLs named; those past them are checked but not recorded", limit);
}

void sayTooManyFollowed(int limit) {
    tell("more than %d DLLs besides the system's needed; stopped reading what the rest need",
         limit);
}

void sayTooManyPairs(int limit) {
    tell("more than %d DLLs imported from; stopped recording them", limit);
}

void sayDecoratedExport(const PeImage& image, const PeName& name, DecoratedKind kind,
                        const char* plain) {
    // Any kind other than cpp or stdcall is described as fastcall.
    const char* kind_text =
        kind == DecoratedKind::cpp       ? "a C++ name (a function declared without extern \"C\")"
        : kind == DecoratedKind::stdcall ? "a stdcall name (a function declared __stdcall)"
                                         : "a fastcall name (__fastcall)";
    consoleBeginErrorLine();
    consoleWrite("the library exports ");
    writeName(image, name);
    consoleWrite(", ");
    consoleWrite(kind_text);
    consoleWrite(" for ");
    consoleWrite(plain);
    consoleWrite(": the harness looks up plain C names, so the library must export ");
    consoleWrite(plain);
    consoleWrite(" under that name");
    consoleEndLine();
}

void sayFileVersion(const char* path, const char* version, const char* product) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(": file version ");
    consoleWrite(version);
    // An empty product string leaves out the product part.
    if (product[0] != '\0') {
        consoleWrite(", product \"");
        consoleWrite(product);
        consoleWrite("\"");
    }
    consoleEndLine();
}

void sayHelperFromElsewhere(const char* path, const LibraryFolderKind* kind, const char* version) {
    consoleBeginErrorLine();
    consoleWrite(path);
    consoleWrite(" was loaded from ");
    consoleWrite(kind != nullptr ? folderKindText(*kind) : "a folder");
    consoleWrite(", outside the library's folder and the system's");
    // The file version is shown only where libraries are PE images. A null version is written as
    // "(no file version)".
    if (platformLibrariesArePeImages()) {
        consoleWrite(version != nullptr ? " (file version " : " (no file version");
        consoleWrite(version != nullptr ? version : "");
        consoleWrite(")");
    }
    consoleWrite(": a copy of another program or another version may make the library misbehave");
    consoleEndLine();
    // The advice needs the bare file name, so the folder part of path is dropped, as in
    // sayInstallSdksVersion.
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        name = *at == '/' || *at == '\\' ? at + 1 : name;
    }
    if (platformLibrariesArePeImages()) {
        consoleBeginErrorLine();
        consoleWrite("put the SDK's own ");
        consoleWrite(name);
        consoleWrite(" beside ");
        consoleWrite(g_walk.library_name);
        consoleEndLine();
    } else {
        tellPieces("put the folder of the SDK's own ", name, " first on LD_LIBRARY_PATH");
    }
}

void sayShadowedCopy(const char* path, const LibraryFolderKind* kind, const char* loaded_path,
                     const LibraryFolderKind* loaded_kind) {
    consoleBeginErrorLine();
    consoleWrite("another copy, ");
    consoleWrite(path);
    consoleWrite(" (in ");
    // A copy whose kind is not known, given as null, is described only as in "a folder searched".
    consoleWrite(kind != nullptr ? folderKindText(*kind) : "a folder searched");
    consoleWrite("), was not loaded: the copy loaded, ");
    consoleWrite(loaded_path);
    consoleWrite(" (in ");
    consoleWrite(loaded_kind != nullptr ? folderKindText(*loaded_kind) : "a folder searched");
    consoleWrite("), comes first in the search");
    consoleEndLine();
}

void sayHowToLoadAnotherCopy() {
    tell(
        "to run another copy, move the loaded one out of the search (or start a harness beside "
        "the copy you want): the first copy found is the one loaded");
}

void sayDelayLoadMissing(const char* library_path, const char* dll, const PeImage& image,
                         const PeDelayImportedDll& delay_dll) {
    // Folders not searched come first, then one line with the folders searched, the delay-imported
    // functions, the exception code and where to put the DLL.
    sayFoldersNotSearched(dll);
    consoleBeginErrorLine();
    consoleWrite(library_path);
    consoleWrite(" delay-loads ");
    consoleWrite(dll);
    consoleWrite(", which is not found in ");
    writeFoldersSearched(dll);
    consoleWrite(": the first call of one of its functions (");
    writeDelayImportedFunctions(image, delay_dll);
    consoleWrite(") will fail with exception 0xC06D007E, perhaps inside Start; put ");
    consoleWrite(dll);
    consoleWrite(" beside ");
    consoleWrite(g_walk.library_name);
    consoleEndLine();
}

void sayDelayImportsUnreadable(const char* library_path, const PeError& error) {
    // A damaged delay-import directory is told on one line, with the reader's error text at the
    // end.
    tellPieces(library_path,
               ": its delay-loaded DLLs cannot be checked, its delay-import "
               "directory is damaged: ",
               error.text);
}
