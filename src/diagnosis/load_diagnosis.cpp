#include "diagnosis/load_diagnosis.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxDepth = 8;     // DLLs deep below the library itself
constexpr int kMaxVisited = 64;  // different DLL names looked at
constexpr int kMaxFolders = 64;
constexpr int kMaxLackLines = 16;          // missing functions told per importing DLL
constexpr int kMaxFunctionChecks = 65536;  // a hostile file cannot make the walk endless
constexpr size_t kPathBytes = 1024;

struct DependencyWalk {
    uint16_t own_machine;
    const char* sdk_folder;                   // the library directory the harness set
    char chain[kMaxDepth + 1][kPeNameBytes];  // the library, the DLL it needs, ...
    char visited[kMaxVisited][kPeNameBytes];  // lower case
    int visited_count;
    int findings;
    int function_checks;
    bool told_too_deep;
    bool told_too_many;
    bool told_too_many_functions;
};

// One line on standard error, of any length: nothing else prints while the diagnosis runs.
void tell(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    consolePrintErrorInPiecesV(format, arguments);
    va_end(arguments);
    consolePrintErrorInPieces("\n");
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (lowerAscii(*text) != lowerAscii(*prefix)) {
            return false;
        }
    }
    return true;
}

bool equalIgnoringCase(const char* a, const char* b) {
    return std::strlen(a) == std::strlen(b) && startsWithIgnoringCase(a, b);
}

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
    }
    return "the folder";
}

// Writes the chain from the library down to `dll_name`, which chain[depth] needs:
// "A.dll needs B.dll, which needs C.dll" (the start of a line).
void writeChain(const DependencyWalk& walk, int depth, const char* dll_name) {
    consolePrintErrorInPieces("%s", walk.chain[0]);
    for (int i = 1; i <= depth + 1; ++i) {
        consolePrintErrorInPieces("%s%s", i == 1 ? " needs " : ", which needs ",
                                  i <= depth ? walk.chain[i] : dll_name);
    }
}

// The `index`-th folder searched, the library directory the harness set in its place.
bool searchFolder(const DependencyWalk& walk, int index, char* folder, size_t folder_size,
                  LibraryFolderKind* kind) {
    if (index >= kMaxFolders || !platformLibrarySearchFolder(index, folder, folder_size, kind)) {
        return false;
    }
    if (*kind == LibraryFolderKind::sdk) {
        std::snprintf(folder, folder_size, "%s", walk.sdk_folder);
    }
    return true;
}

// Whether a folder before the `index`-th one is `folder` (letter case aside, as on Windows).
bool searchedBefore(const DependencyWalk& walk, int index, const char* folder) {
    char earlier[kPathBytes];
    LibraryFolderKind kind;
    for (int before = 0;
         before < index && searchFolder(walk, before, earlier, sizeof earlier, &kind); ++before) {
        if (equalIgnoringCase(earlier, folder)) {
            return true;
        }
    }
    return false;
}

// Writes the folders searched, each once: "first; second; ...".
void writeFolderList(const DependencyWalk& walk) {
    char folder[kPathBytes];
    LibraryFolderKind kind;
    int written = 0;
    for (int index = 0; searchFolder(walk, index, folder, sizeof folder, &kind); ++index) {
        if (folder[0] != '\0' && !searchedBefore(walk, index, folder)) {
            consolePrintErrorInPieces("%s%s", written++ > 0 ? "; " : "", folder);
        }
    }
}

bool alreadyVisited(const DependencyWalk& walk, const char* name) {
    for (int i = 0; i < walk.visited_count; ++i) {
        if (equalIgnoringCase(walk.visited[i], name)) {
            return true;
        }
    }
    return false;
}

bool visit(DependencyWalk* walk, const char* name) {
    if (walk->visited_count == kMaxVisited) {
        return false;
    }
    char* slot = walk->visited[walk->visited_count++];
    std::snprintf(slot, kPeNameBytes, "%s", name);
    for (char* c = slot; *c != '\0'; ++c) {
        *c = lowerAscii(*c);
    }
    return true;
}

// Whether `path` lies in the system's own folders: their DLLs are the system's, not followed.
bool isInSystemFolder(const DependencyWalk& walk, const char* path) {
    char folder[kPathBytes];
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(walk, index, folder, sizeof folder, &kind); ++index) {
        const size_t length = std::strlen(folder);
        if ((kind == LibraryFolderKind::system || kind == LibraryFolderKind::windows) &&
            length > 0 && startsWithIgnoringCase(path, folder) &&
            (path[length] == '\\' || path[length] == '/') &&
            std::strpbrk(path + length + 1, "\\/") == nullptr) {
            return true;
        }
    }
    return false;
}

// The first searched folder that holds `name`, as the platform's loader would take it.
bool findInFolders(const DependencyWalk& walk, const char* name, char* path, size_t path_size) {
    char folder[kPathBytes];
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(walk, index, folder, sizeof folder, &kind); ++index) {
        if (folder[0] != '\0' && platformFileInFolder(folder, name, path, path_size)) {
            return true;
        }
    }
    return false;
}

bool readThroughPlatform(void* file, uint64_t offset, void* out, size_t size) {
    return platformReadFileAt(reinterpret_cast<PlatformFile>(file), offset, out, size);
}

// Tells each function that `importer` imports from `dll` and `exporter` lacks.
void tellMissingFunctions(DependencyWalk* walk, const PeImage& importer, const char* importer_name,
                          const PeImportedDll& dll, const PeImage& exporter,
                          const char* exporter_path) {
    int told = 0;
    PeError error;
    PeImportedFunction function;
    for (uint32_t index = 0;; ++index) {
        const PeStep step = peImportedFunction(importer, dll, index, &function, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            tell("%s: not a valid PE image: %s", importer_name, error.text);
            ++walk->findings;
            return;
        }
        if (++walk->function_checks > kMaxFunctionChecks) {
            if (!walk->told_too_many_functions) {
                tell("more than %d imported functions; stopped checking them", kMaxFunctionChecks);
                walk->told_too_many_functions = true;
            }
            return;
        }
        const PeExportLookup lookup = peFindExport(exporter, function, &error);
        if (lookup == PeExportLookup::damaged) {
            tell("%s: not a valid PE image: %s", exporter_path, error.text);
            ++walk->findings;
            return;
        }
        if (lookup == PeExportLookup::present) {
            continue;
        }
        ++walk->findings;
        if (++told > kMaxLackLines) {
            tell("%s lacks more functions that %s imports", dll.name, importer_name);
            return;
        }
        if (function.by_ordinal) {
            tell("%s lacks the function with ordinal %u, which %s imports", dll.name,
                 static_cast<unsigned>(function.ordinal), importer_name);
        } else {
            tell("%s lacks the function %s, which %s imports", dll.name, function.name,
                 importer_name);
        }
    }
}

// Where a DLL that `chain` needs is, as Windows finds it: its own loader's answer first; when
// that cannot tell (a file it refuses, for example), the first folder that holds one.
LibraryLookup locateDependency(const DependencyWalk& walk, const char* name, char* path,
                               size_t path_size, uint32_t* error_code) {
    const LibraryLookup lookup = platformLocateLibrary(name, path, path_size, error_code);
    if (lookup == LibraryLookup::could_not_tell && findInFolders(walk, name, path, path_size)) {
        return LibraryLookup::found;
    }
    return lookup;
}

void walkImports(DependencyWalk* walk, const PeImage& image, int depth);

// One DLL that chain[depth] needs: found or not, of this machine, lacking functions; then what
// it needs in turn.
void examineDependency(DependencyWalk* walk, const PeImage& importer, int depth,
                       const PeImportedDll& dll) {
    const bool seen = alreadyVisited(*walk, dll.name);
    if (!seen && !visit(walk, dll.name)) {
        if (!walk->told_too_many) {
            tell("more than %d different DLLs needed; stopped looking", kMaxVisited);
            walk->told_too_many = true;
        }
        return;
    }
    char path[kPathBytes];
    uint32_t error_code = 0;
    const LibraryLookup lookup = locateDependency(*walk, dll.name, path, sizeof path, &error_code);
    if (lookup != LibraryLookup::found) {
        if (seen) {
            return;
        }
        writeChain(*walk, depth, dll.name);
        if (isSideBySideRuntimeName(dll.name)) {
            tell(
                ": could not tell whether it is there (a side-by-side assembly, found through a "
                "manifest)");
        } else if (lookup == LibraryLookup::not_found) {
            consolePrintErrorInPieces(": not found in ");
            writeFolderList(*walk);
            tell("");
            ++walk->findings;
        } else {
            tell(": could not tell whether it is there (error %lu)",
                 static_cast<unsigned long>(error_code));
        }
        return;
    }

    // A DLL of the system's that has no file of its own (Wine's built-in ones) is the system's.
    const bool system_dll = isInSystemFolder(*walk, path);
    PeImage exporter;
    PeError error;
    const PeFileStatus opened = openPeFile(path, &exporter, &error);
    if (opened == PeFileStatus::unreadable) {
        if (!seen && !system_dll) {
            writeChain(*walk, depth, dll.name);
            tell(", found at %s: could not tell more, the file cannot be read", path);
        }
        return;
    }
    if (opened == PeFileStatus::invalid) {
        if (!seen) {
            writeChain(*walk, depth, dll.name);
            tell(", and %s is not a valid PE image: %s", path, error.text);
            ++walk->findings;
        }
        return;
    }
    if (exporter.machine != walk->own_machine) {
        if (!seen) {
            writeChain(*walk, depth, dll.name);
            tell(", which is a %s DLL (%s); the harness is %s", peMachineName(exporter.machine),
                 path, peMachineName(walk->own_machine));
            ++walk->findings;
        }
        closePeFile(&exporter);
        return;
    }
    tellMissingFunctions(walk, importer, walk->chain[depth], dll, exporter, path);
    if (!seen && !system_dll) {
        if (depth + 1 < kMaxDepth) {
            std::snprintf(walk->chain[depth + 1], kPeNameBytes, "%s", dll.name);
            walkImports(walk, exporter, depth + 1);
        } else if (!walk->told_too_deep) {
            tell("stopped following the DLLs %s needs: %d DLLs deep", dll.name, kMaxDepth);
            walk->told_too_deep = true;
        }
    }
    closePeFile(&exporter);
}

// Every DLL that chain[depth], opened as `image`, imports at load time (delay-loaded ones are
// not needed to load, and are left out).
void walkImports(DependencyWalk* walk, const PeImage& image, int depth) {
    PeError error;
    PeImportedDll dll;
    for (uint32_t index = 0;; ++index) {
        const PeStep step = peImportedDll(image, index, &dll, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            tell("%s: not a valid PE image: %s", walk->chain[depth], error.text);
            ++walk->findings;
            return;
        }
        if (!isApiSetName(dll.name)) {
            examineDependency(walk, image, depth, dll);
        }
    }
}

// Lists the folders searched for `file_name`, in order, and whether it is in each; `path` gets
// the first one's file. Returns whether any holds it.
bool listFolders(const DependencyWalk& walk, const char* file_name, char* path, size_t path_size) {
    tell("folders searched for %s, in order:", file_name);
    bool found = false;
    char folder[kPathBytes];
    char candidate[kPathBytes];
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(walk, index, folder, sizeof folder, &kind); ++index) {
        const bool here = folder[0] != '\0' &&
                          platformFileInFolder(folder, file_name, candidate, sizeof candidate);
        tell("%s is %sin %s %s", file_name, here ? "" : "not ", folderKindText(kind), folder);
        if (here && !found) {
            std::snprintf(path, path_size, "%s", candidate);
            found = true;
        }
    }
    return found;
}

}  // namespace

bool isApiSetName(const char* dll_name) {
    return startsWithIgnoringCase(dll_name, "api-ms-win-") ||
           startsWithIgnoringCase(dll_name, "ext-ms-");
}

bool isSideBySideRuntimeName(const char* dll_name) {
    static const char* const kRuntimes[] = {"msvcr", "msvcp", "msvcm", "mfc",
                                            "mfcm",  "atl",   "vcomp"};
    for (const char* runtime : kRuntimes) {
        if (!startsWithIgnoringCase(dll_name, runtime)) {
            continue;
        }
        const char* rest = dll_name + std::strlen(runtime);
        // mfc80u.dll, mfc90chs.dll ...: the version, then anything up to ".dll".
        if (startsWithIgnoringCase(rest, "80") || startsWithIgnoringCase(rest, "90")) {
            const size_t length = std::strlen(rest);
            return length >= 6 && equalIgnoringCase(rest + length - 4, ".dll");
        }
    }
    return false;
}

PeFileStatus openPeFile(const char* path, PeImage* image, PeError* error) {
    uint64_t size = 0;
    const PlatformFile file = platformOpenFileForReading(path, &size);
    if (file == kNoPlatformFile) {
        std::snprintf(error->text, sizeof error->text, "cannot be opened for reading");
        return PeFileStatus::unreadable;
    }
    if (!peOpen(PeSource{readThroughPlatform, reinterpret_cast<void*>(file), size}, image, error)) {
        platformCloseFile(file, nullptr, 0);
        return PeFileStatus::invalid;
    }
    return PeFileStatus::opened;
}

void closePeFile(PeImage* image) {
    // Only read from: nothing to lose.
    platformCloseFile(reinterpret_cast<PlatformFile>(image->source.context), nullptr, 0);
    image->source.context = nullptr;
}

void diagnoseLoadFailure(const char* file_name, const char* sdk_folder, uint32_t error_code) {
    if (!platformLibrariesArePeImages()) {
        return;  // the loader's own reason has been told
    }
    DependencyWalk walk;
    std::memset(&walk, 0, sizeof walk);
    walk.own_machine = platformOwnPeMachine();
    walk.sdk_folder = sdk_folder;

    char path[kPathBytes];
    const bool in_a_folder = listFolders(walk, file_name, path, sizeof path);
    // The file Windows itself picks, when it can say; otherwise the first one listed.
    char picked[kPathBytes];
    uint32_t lookup_error = 0;
    if (platformLocateLibrary(file_name, picked, sizeof picked, &lookup_error) ==
        LibraryLookup::found) {
        std::snprintf(path, sizeof path, "%s", picked);
    } else if (!in_a_folder) {
        tell("%s is in none of these folders", file_name);
        return;
    }

    PeImage image;
    PeError error;
    const PeFileStatus opened = openPeFile(path, &image, &error);
    if (opened == PeFileStatus::unreadable) {
        tell("%s: could not tell more, the file cannot be read", path);
        return;
    }
    if (opened == PeFileStatus::invalid) {
        tell("%s: not a valid PE image: %s", path, error.text);
        return;
    }
    if (image.machine != walk.own_machine) {
        tell("%s is a %s DLL; the harness is %s and loads only %s DLLs", path,
             peMachineName(image.machine), peMachineName(walk.own_machine),
             peMachineName(walk.own_machine));
        closePeFile(&image);
        return;
    }
    std::snprintf(walk.chain[0], kPeNameBytes, "%s", file_name);
    visit(&walk, file_name);
    walkImports(&walk, image, 0);
    closePeFile(&image);
    if (walk.findings == 0) {
        tell(
            "found no DLL or function missing for %s (%s); could not tell why it failed to "
            "load (error %lu)",
            file_name, path, static_cast<unsigned long>(error_code));
    }
}
