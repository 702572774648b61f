#include "diagnosis/load_diagnosis.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "platform/files.h"
#include "platform/library_search.h"

namespace {

constexpr int kMaxDlls = 1024;     // different DLL names kept, the system's among them
constexpr int kMaxFollowed = 256;  // DLLs not the system's whose own imports are read
constexpr int kMaxPairs = 8192;    // (importer, DLL) pairs whose functions are checked
constexpr int kMaxLackLines = 16;  // missing functions told per pair
constexpr int kMaxChain = kMaxDlls;
// Whatever the files claim, the walk does no more than this.
constexpr uint32_t kMaxDescriptorsRead = 262144;
constexpr uint32_t kMaxFilesOpened = 4096;
constexpr uint32_t kMaxNamesCompared = 1048576;
constexpr size_t kDllNameBytes = 1024;    // longer than any file name Windows accepts
constexpr size_t kPathBytes = 3 * 32768;  // Windows' longest path, in UTF-8
constexpr int kHashSlots = 2 * kMaxDlls;
constexpr size_t kPathPoolBytes = 1
                                  << 20;  // where the DLLs found are, for the lines that name them
constexpr int kMaxDecoratedLines = 16;    // decorated exports told per absent name

struct NeededDll {
    char name[kDllNameBytes];  // as first named
    uint32_t hash;             // of the name in lower case
    int parent;                // the DLL that first named it; -1 for the library
    bool found;                // somewhere a loader takes it from
    bool system;               // in the system's own folders: not followed
    bool to_follow;
    int last_importer;  // the last DLL recorded as importing it: each pair is checked once
    int path_at;        // where its path starts in the pool; -1 when not kept
};

struct DllPair {
    int importer;
    int dll;
    uint32_t descriptor;  // the importer's first import descriptor naming the DLL
};

struct DependencyWalk {
    uint16_t own_machine;
    const char* sdk_folder;  // the library directory the harness set
    NeededDll dlls[kMaxDlls];
    int slots[kHashSlots];  // index + 1 into dlls, 0 when free
    int dll_count;
    int followed_count;
    DllPair pairs[kMaxPairs];
    int pair_count;
    int findings;
    LoadDiagnosisWork work;
    bool told_too_many_dlls;
    bool told_too_many_followed;
    bool told_too_many_pairs;
    bool told_budget;
    char path_pool[kPathPoolBytes];
    size_t pool_used;
    char library_path[kPathBytes];
    char system_folders[2][kPathBytes];  // the system folder and the Windows folder
    char folder[kPathBytes];
    char earlier[kPathBytes];
    char path[kPathBytes];
};

DependencyWalk g_walk;
LoadDiagnosisWork g_last_work;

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

uint32_t hashIgnoringCase(const char* text) {
    uint32_t hash = 2166136261u;
    for (; *text != '\0'; ++text) {
        hash = (hash ^ static_cast<uint8_t>(lowerAscii(*text))) * 16777619u;
    }
    return hash;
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

// Writes ": <the system's words>" for a load error code, when the system has words for it.
// The system's words for the code; its texts name the file as "%1" ("%1 is not a valid Win32
// application."), which is put in.
void writeErrorText(uint32_t error_code, const char* file_name) {
    static char text[1024];
    if (!platformLoadErrorText(error_code, text, sizeof text) || text[0] == '\0') {
        return;
    }
    consoleWrite(": ");
    char* rest = text;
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

// How a line names dlls[index]: the library by its name (the line "found ... at" gave its
// path), every other DLL by the full path it was found at, so that a file in an unexpected folder
// shows where it is.
const char* shownName(int index) {
    const NeededDll& dll = g_walk.dlls[index];
    return index > 0 && dll.path_at >= 0 ? g_walk.path_pool + dll.path_at : dll.name;
}

// Keeps the path dlls[index] was found at, while the pool has room.
void keepPath(int index, const char* path) {
    const size_t length = std::strlen(path) + 1;
    if (g_walk.pool_used + length > kPathPoolBytes) {
        return;
    }
    std::memcpy(g_walk.path_pool + g_walk.pool_used, path, length);
    g_walk.dlls[index].path_at = static_cast<int>(g_walk.pool_used);
    g_walk.pool_used += length;
}

// Begins a line with the chain from the library down to `last` (a name or a path), which
// dlls[importer] needs: "A.dll needs <folder>\B.dll, which needs C.dll".
void writeChain(int importer, const char* last) {
    static int chain[kMaxChain];
    int length = 0;
    for (int at = importer; at >= 0 && length < kMaxChain; at = g_walk.dlls[at].parent) {
        chain[length++] = at;
    }
    consoleBeginErrorLine();
    consoleWrite(shownName(chain[length - 1]));
    for (int i = length - 2; i >= -1; --i) {
        consoleWrite(i == length - 2 ? " needs " : ", which needs ");
        consoleWrite(i >= 0 ? shownName(chain[i]) : last);
    }
}

// The `index`-th folder searched, the library directory the harness set in its place.
bool searchFolder(int index, char* folder, size_t folder_size, LibraryFolderKind* kind) {
    if (!platformLibrarySearchFolder(index, folder, folder_size, kind)) {
        return false;
    }
    if (*kind == LibraryFolderKind::sdk) {
        std::snprintf(folder, folder_size, "%s", g_walk.sdk_folder);
    }
    return true;
}

// Whether a folder before the `index`-th one is `folder` (letter case aside, as on Windows).
bool searchedBefore(int index, const char* folder) {
    LibraryFolderKind kind;
    for (int before = 0; before < index && searchFolder(before, g_walk.earlier, kPathBytes, &kind);
         ++before) {
        if (equalIgnoringCase(g_walk.earlier, folder)) {
            return true;
        }
    }
    return false;
}

// Writes the folders searched, each once: "first; second; ...".
void writeFolderList() {
    LibraryFolderKind kind;
    int written = 0;
    for (int index = 0; searchFolder(index, g_walk.folder, kPathBytes, &kind); ++index) {
        if (g_walk.folder[0] != '\0' && !searchedBefore(index, g_walk.folder)) {
            consoleWrite(written++ > 0 ? "; " : "");
            consoleWrite(g_walk.folder);
        }
    }
}

// Whether `path` lies in the system's own folders: their DLLs are the system's, not followed.
bool isInSystemFolder(const char* path) {
    for (const char* folder : g_walk.system_folders) {
        const size_t length = std::strlen(folder);
        if (length > 0 && startsWithIgnoringCase(path, folder) &&
            (path[length] == '\\' || path[length] == '/') &&
            std::strpbrk(path + length + 1, "\\/") == nullptr) {
            return true;
        }
    }
    return false;
}

// The first searched folder that holds `name`, as the platform's loader would take it.
bool findInFolders(const char* name, char* path, size_t path_size) {
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.folder, kPathBytes, &kind); ++index) {
        if (g_walk.folder[0] != '\0' &&
            platformFileInFolder(g_walk.folder, name, path, path_size)) {
            return true;
        }
    }
    return false;
}

bool readThroughPlatform(void* file, uint64_t offset, void* out, size_t size) {
    return platformReadFileAt(reinterpret_cast<PlatformFile>(file), offset, out, size);
}

// Where a DLL is, as Windows finds it: its own loader's answer first; when that cannot tell (a
// file it refuses, for example), the first folder that holds one.
LibraryLookup locateDll(const char* name, char* path, uint32_t* error_code) {
    if (g_walk.dlls[0].name == name) {
        std::snprintf(path, kPathBytes, "%s", g_walk.library_path);
        return LibraryLookup::found;
    }
    const LibraryLookup lookup = platformLocateLibrary(name, path, kPathBytes, error_code);
    if (lookup == LibraryLookup::could_not_tell && findInFolders(name, path, kPathBytes)) {
        return LibraryLookup::found;
    }
    return lookup;
}

// Whether the walk may open one more file and compare more names; says once when not.
bool withinBudget() {
    const LoadDiagnosisWork& work = g_walk.work;
    if (work.files_opened < kMaxFilesOpened && work.names_compared < kMaxNamesCompared &&
        work.descriptors_read < kMaxDescriptorsRead) {
        return true;
    }
    if (!g_walk.told_budget) {
        tell("stopped checking: %u files opened, %u names compared, %u imports read",
             work.files_opened, work.names_compared, work.descriptors_read);
        g_walk.told_budget = true;
    }
    return false;
}

PeFileStatus openCounted(const char* path, PeImage* image, PeError* error) {
    ++g_walk.work.files_opened;
    return openPeFile(path, image, error);
}

// The table's entry for `name`, or -1.
int findDll(const char* name, uint32_t hash) {
    for (int slot = static_cast<int>(hash % kHashSlots); g_walk.slots[slot] != 0;
         slot = (slot + 1) % kHashSlots) {
        const int index = g_walk.slots[slot] - 1;
        if (g_walk.dlls[index].hash == hash && equalIgnoringCase(g_walk.dlls[index].name, name)) {
            return index;
        }
    }
    return -1;
}

// Adds `name`, named first by dlls[parent]; -1 when the table is full.
int addDll(const char* name, uint32_t hash, int parent) {
    if (g_walk.dll_count == kMaxDlls) {
        return -1;
    }
    const int index = g_walk.dll_count++;
    NeededDll& dll = g_walk.dlls[index];
    std::snprintf(dll.name, sizeof dll.name, "%s", name);
    dll.hash = hash;
    dll.parent = parent;
    dll.found = false;
    dll.system = false;
    dll.to_follow = false;
    dll.last_importer = -1;
    dll.path_at = -1;
    int slot = static_cast<int>(hash % kHashSlots);
    while (g_walk.slots[slot] != 0) {
        slot = (slot + 1) % kHashSlots;
    }
    g_walk.slots[slot] = index + 1;
    return index;
}

// Tells that `name`, which dlls[importer] needs, cannot be loaded from where it is looked for;
// returns whether it was found.
bool locateNeeded(int importer, const char* name, bool* system) {
    uint32_t error_code = 0;
    const LibraryLookup lookup = locateDll(name, g_walk.path, &error_code);
    if (lookup == LibraryLookup::found) {
        // An API set resolves to whatever DLL implements it: the system's, never followed.
        *system = isApiSetName(name) || isInSystemFolder(g_walk.path);
        return true;
    }
    writeChain(importer, name);
    if (lookup == LibraryLookup::not_found && isApiSetName(name)) {
        finishLine(": %s",
                   startsWithIgnoringCase(name, "api-ms-win-crt-")
                       ? "Windows has no such API set, so the Universal C runtime (ucrtbase.dll) "
                         "is missing: Windows 10 and later include it; on older Windows install "
                         "it with the Visual C++ Redistributable for 2015 or later (or the "
                         "update KB2999226)"
                       : "Windows has no such API set: the DLL is made for a newer Windows");
        ++g_walk.findings;
    } else if (isSideBySideRuntimeName(name)) {
        finishLine(
            ": could not tell whether it is there (a side-by-side assembly, found through a "
            "manifest)");
    } else if (lookup == LibraryLookup::not_found) {
        consoleWrite(": not found in ");
        writeFolderList();
        consoleEndLine();
        ++g_walk.findings;
    } else {
        consoleWriteFormatted(": could not tell whether it is there (error %lu",
                              static_cast<unsigned long>(error_code));
        writeErrorText(error_code, name);
        finishLine(")");
    }
    return false;
}

// The table's entry for a DLL that dlls[importer] names, located when first named; -1 when it
// is not there or the table is full.
int neededDll(int importer, const char* name) {
    const uint32_t hash = hashIgnoringCase(name);
    const int known = findDll(name, hash);
    if (known >= 0) {
        return g_walk.dlls[known].found ? known : -1;
    }
    const int index = addDll(name, hash, importer);
    if (index < 0 && !g_walk.told_too_many_dlls) {
        tell("more than %d different DLLs named; those past them are checked but not recorded",
             kMaxDlls);
        g_walk.told_too_many_dlls = true;
    }
    bool system = false;
    if (!locateNeeded(importer, name, &system) || index < 0) {
        return -1;
    }
    NeededDll& dll = g_walk.dlls[index];
    dll.found = true;
    dll.system = system;
    keepPath(index, g_walk.path);
    if (!system) {
        if (g_walk.followed_count < kMaxFollowed) {
            dll.to_follow = true;
            ++g_walk.followed_count;
        } else if (!g_walk.told_too_many_followed) {
            tell(
                "more than %d DLLs besides the system's needed; stopped reading what the rest "
                "need",
                kMaxFollowed);
            g_walk.told_too_many_followed = true;
        }
    }
    return index;
}

// Opens dlls[index] to read it; tells what is wrong with a file that is no DLL of ours (once:
// when first opened, `tell_faults`).
bool openNeeded(int index, PeImage* image, bool tell_faults) {
    const NeededDll& dll = g_walk.dlls[index];
    uint32_t error_code = 0;
    if (locateDll(dll.name, g_walk.path, &error_code) != LibraryLookup::found) {
        return false;
    }
    PeError error;
    const PeFileStatus opened = openCounted(g_walk.path, image, &error);
    tell_faults = tell_faults && dll.to_follow && index > 0;
    if (opened == PeFileStatus::unreadable) {
        if (tell_faults) {
            writeChain(dll.parent, g_walk.path);
            finishLine(": could not tell more, the file cannot be read");
        }
        return false;
    }
    if (opened == PeFileStatus::invalid) {
        if (tell_faults) {
            writeChain(dll.parent, g_walk.path);
            finishLine(", which is not a valid PE image: %s", error.text);
            ++g_walk.findings;
        }
        return false;
    }
    if (image->machine != g_walk.own_machine) {
        if (tell_faults) {
            writeChain(dll.parent, g_walk.path);
            finishLine(", which is a %s DLL; the harness is %s", peMachineName(image->machine),
                       peMachineName(g_walk.own_machine));
            ++g_walk.findings;
        }
        closePeFile(image);
        return false;
    }
    return true;
}

// Copies an imported DLL's name when it fits; tells of one too long to be a file name.
bool importedDllName(int importer, const PeImage& image, const PeName& name, char* out) {
    PeError error;
    if (name.length < kDllNameBytes && peNamePiece(image, name, 0, out, name.length, &error)) {
        out[name.length] = '\0';
        return true;
    }
    writeChain(importer, "");
    writeName(image, name);
    finishLine(": not found, a name of %u bytes, longer than any file name", name.length);
    ++g_walk.findings;
    return false;
}

// Reads what dlls[importer] imports: each DLL it names is located once (a missing one told at
// once), and each (importer, DLL) pair recorded once for the check of its functions.
void readImports(int importer, const PeImage& image) {
    static char name[kDllNameBytes];
    PeError error;
    PeImportedDll imported;
    for (uint32_t index = 0; withinBudget(); ++index) {
        ++g_walk.work.descriptors_read;
        const PeStep step = peImportedDll(image, index, &imported, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            consoleBeginErrorLine();
            consoleWrite(shownName(importer));
            finishLine(": not a valid PE image: %s", error.text);
            ++g_walk.findings;
            return;
        }
        if (!importedDllName(importer, image, imported.name, name)) {
            continue;
        }
        const int dll = neededDll(importer, name);
        // An API set's functions are those of the DLL behind it, which Windows picks: not checked.
        if (dll < 0 || isApiSetName(name) || g_walk.dlls[dll].last_importer == importer) {
            continue;
        }
        g_walk.dlls[dll].last_importer = importer;
        if (g_walk.pair_count == kMaxPairs) {
            if (!g_walk.told_too_many_pairs) {
                tell("more than %d DLLs imported from; stopped recording them", kMaxPairs);
                g_walk.told_too_many_pairs = true;
            }
            continue;
        }
        g_walk.pairs[g_walk.pair_count++] = DllPair{importer, dll, index};
    }
}

// A forwarded export: the DLL it forwards to ("other.Function" names other.dll) must be there,
// as for an import.
void checkForwarder(const DllPair& pair, const PeImage& exporter, const PeName& forwarder,
                    const PeImage& importer, const PeImportedFunction& function) {
    static char target[kDllNameBytes];
    PeError error;
    if (forwarder.length + 4 >= kDllNameBytes ||
        !peNamePiece(exporter, forwarder, 0, target, forwarder.length, &error)) {
        return;  // no file name is that long: Windows' own loader tells
    }
    target[forwarder.length] = '\0';
    char* dot = std::strrchr(target, '.');
    if (dot == nullptr) {
        return;
    }
    std::snprintf(dot, 5, ".dll");
    if (isApiSetName(target)) {
        return;
    }
    const uint32_t hash = hashIgnoringCase(target);
    if (findDll(target, hash) >= 0) {
        return;  // located already, and told if missing
    }
    uint32_t error_code = 0;
    const int index = addDll(target, hash, pair.dll);
    if (locateDll(target, g_walk.path, &error_code) != LibraryLookup::not_found) {
        if (index >= 0) {
            g_walk.dlls[index].found = true;
        }
        return;
    }
    consoleBeginErrorLine();
    consoleWrite(shownName(pair.dll));
    consoleWrite(" forwards the function ");
    writeName(importer, function.name);
    consoleWrite(", which ");
    consoleWrite(shownName(pair.importer));
    consoleWrite(" imports, to ");
    consoleWrite(target);
    consoleWrite(": not found in ");
    writeFolderList();
    consoleEndLine();
    ++g_walk.findings;
}

// Tells each function that the pair's importer imports through its descriptor and the DLL lacks.
void checkFunctions(const DllPair& pair, const PeImage& importer, const PeImage& exporter) {
    const char* importer_name = shownName(pair.importer);
    const char* dll_name = shownName(pair.dll);
    PeError error;
    PeImportedDll dll;
    if (peImportedDll(importer, pair.descriptor, &dll, &error) != PeStep::item) {
        return;  // read once already
    }
    int told = 0;
    PeImportedFunction function;
    for (uint32_t index = 0; withinBudget(); ++index) {
        const PeStep step = peImportedFunction(importer, dll, index, &function, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            consoleBeginErrorLine();
            consoleWrite(importer_name);
            finishLine(": not a valid PE image: %s", error.text);
            ++g_walk.findings;
            return;
        }
        PeName forwarder;
        const PeExportLookup lookup = peFindExport(exporter, importer, function, &forwarder,
                                                   &g_walk.work.names_compared, &error);
        if (lookup == PeExportLookup::damaged) {
            consoleBeginErrorLine();
            consoleWrite(dll_name);
            finishLine(": not a valid PE image: %s", error.text);
            ++g_walk.findings;
            return;
        }
        if (lookup == PeExportLookup::forwarded) {
            checkForwarder(pair, exporter, forwarder, importer, function);
        }
        if (lookup != PeExportLookup::absent) {
            continue;
        }
        ++g_walk.findings;
        if (++told > kMaxLackLines) {
            consoleBeginErrorLine();
            consoleWrite(dll_name);
            consoleWrite(" lacks more functions that ");
            consoleWrite(importer_name);
            finishLine(" imports");
            return;
        }
        if (function.by_ordinal) {
            consoleBeginErrorLine();
            consoleWrite(dll_name);
            consoleWriteFormatted(" lacks the function with ordinal %u, which ",
                                  static_cast<unsigned>(function.ordinal));
            consoleWrite(importer_name);
            finishLine(" imports");
        } else {
            consoleBeginErrorLine();
            consoleWrite(dll_name);
            consoleWrite(" lacks the function ");
            writeName(importer, function.name);
            consoleWrite(", which ");
            consoleWrite(importer_name);
            finishLine(" imports");
        }
    }
}

// The walk, breadth first: the library's own imports before those of the DLLs it needs, so
// that a limit reached deep down never hides a missing DLL near the top. Every missing DLL is
// told first; then, pair by pair, the functions each importer takes from each DLL.
void walkDependencies() {
    for (int index = 0; index < g_walk.dll_count && withinBudget(); ++index) {
        PeImage image;
        if ((index == 0 || g_walk.dlls[index].to_follow) && openNeeded(index, &image, true)) {
            readImports(index, image);
            closePeFile(&image);
        }
    }
    int open_importer = -1;
    PeImage importer;
    for (int index = 0; index < g_walk.pair_count && withinBudget(); ++index) {
        const DllPair& pair = g_walk.pairs[index];
        if (pair.importer != open_importer) {
            if (open_importer >= 0) {
                closePeFile(&importer);
                open_importer = -1;
            }
            if (!openNeeded(pair.importer, &importer, false)) {
                continue;
            }
            open_importer = pair.importer;
        }
        PeImage exporter;
        if (openNeeded(pair.dll, &exporter, false)) {
            checkFunctions(pair, importer, exporter);
            closePeFile(&exporter);
        }
    }
    if (open_importer >= 0) {
        closePeFile(&importer);
    }
}

// What to add when a folder comes again later in the search order, as `again`.
const char* alsoText(LibraryFolderKind first, LibraryFolderKind again) {
    if (again == LibraryFolderKind::path) {
        return first == LibraryFolderKind::path ? nullptr : ", also on PATH";
    }
    return again == LibraryFolderKind::sdk ? ", also the SDK folder" : ", also searched again";
}

// Finds the first searched folder that holds `file_name` (its file into `path`) and remembers
// the system's own folders. Returns whether any holds it.
bool findInSearchFolders(const char* file_name, char* path, size_t path_size) {
    bool found = false;
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.folder, kPathBytes, &kind); ++index) {
        if (kind == LibraryFolderKind::system || kind == LibraryFolderKind::windows) {
            std::snprintf(g_walk.system_folders[kind == LibraryFolderKind::system ? 0 : 1],
                          kPathBytes, "%s", g_walk.folder);
        }
        if (!found && g_walk.folder[0] != '\0' &&
            platformFileInFolder(g_walk.folder, file_name, path, path_size)) {
            found = true;
        }
    }
    return found;
}

// Lists the folders searched, in order, each once, with where each comes from: "the system
// folder C:\Windows\system32, also on PATH".
void listSearchFolders(const char* file_name) {
    consoleBeginErrorLine();
    consoleWrite(file_name);
    finishLine(" is in none of the folders searched, in order:");
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.folder, kPathBytes, &kind); ++index) {
        if (g_walk.folder[0] == '\0' || searchedBefore(index, g_walk.folder)) {
            continue;
        }
        consoleBeginErrorLine();
        consoleWrite(folderKindText(kind));
        consoleWrite(" ");
        consoleWrite(g_walk.folder);
        // The same folder again later in the order: said once, here.
        static char later[kPathBytes];
        LibraryFolderKind later_kind;
        bool told_path = false;
        for (int next = index + 1; searchFolder(next, later, kPathBytes, &later_kind); ++next) {
            if (!equalIgnoringCase(later, g_walk.folder)) {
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

// Whether `folder` is one of those searched.
bool isSearched(const char* folder) {
    LibraryFolderKind kind;
    for (int index = 0; searchFolder(index, g_walk.earlier, kPathBytes, &kind); ++index) {
        if (equalIgnoringCase(g_walk.earlier, folder)) {
            return true;
        }
    }
    return false;
}

// A file of that name in the current folder is not the one Windows takes: say so.
void tellUnsearchedCurrentFolder(const char* file_name) {
    static char current[kPathBytes];
    if (!platformCurrentFolder(current, sizeof current) || isSearched(current) ||
        !platformFileInFolder(current, file_name, g_walk.path, kPathBytes)) {
        return;
    }
    consoleBeginErrorLine();
    consoleWrite(g_walk.path);
    consoleWrite(
        " is not searched: the current folder is left out of the search once the harness sets "
        "the SDK folder as the DLL directory; put the harness beside ");
    consoleWrite(file_name);
    consoleEndLine();
}

}  // namespace

LoadDiagnosisWork lastLoadDiagnosisWork() {
    return g_last_work;
}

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

namespace {

// The error code, the system's words for it and the harness's, one line each.
void tellErrorCode(uint32_t error_code, const char* file_name) {
    consoleBeginErrorLine();
    consoleWriteFormatted("load error %lu", static_cast<unsigned long>(error_code));
    writeErrorText(error_code, file_name);
    consoleEndLine();
    const char* meaning = loadErrorMeaning(error_code);
    if (meaning != nullptr) {
        tell("load error %lu: %s", static_cast<unsigned long>(error_code), meaning);
    }
}

void diagnose(const char* file_name, uint32_t error_code) {
    tellErrorCode(error_code, file_name);
    char* path = g_walk.library_path;
    const bool in_a_folder = findInSearchFolders(file_name, path, kPathBytes);
    // The file Windows itself picks, when it can say; otherwise the first one in the folders.
    uint32_t lookup_error = 0;
    if (platformLocateLibrary(file_name, g_walk.path, kPathBytes, &lookup_error) ==
        LibraryLookup::found) {
        std::snprintf(path, kPathBytes, "%s", g_walk.path);
    } else if (!in_a_folder) {
        listSearchFolders(file_name);
        tellUnsearchedCurrentFolder(file_name);
        return;
    }
    consoleBeginErrorLine();
    consoleWrite("found ");
    consoleWrite(file_name);
    consoleWrite(" at ");
    consoleWrite(path);
    consoleEndLine();
    tellUnsearchedCurrentFolder(file_name);

    PeImage image;
    PeError error;
    const PeFileStatus opened = openCounted(path, &image, &error);
    if (opened == PeFileStatus::unreadable) {
        consoleBeginErrorLine();
        consoleWrite(path);
        finishLine(": could not tell more, the file cannot be read");
        return;
    }
    if (opened == PeFileStatus::invalid) {
        consoleBeginErrorLine();
        consoleWrite(path);
        finishLine(": not a valid PE image: %s", error.text);
        return;
    }
    const uint16_t machine = image.machine;
    closePeFile(&image);
    if (machine != g_walk.own_machine) {
        consoleBeginErrorLine();
        consoleWrite(path);
        finishLine(" is a %s DLL; the harness is %s and loads only %s DLLs", peMachineName(machine),
                   peMachineName(g_walk.own_machine), peMachineName(g_walk.own_machine));
        return;
    }
    addDll(file_name, hashIgnoringCase(file_name), -1);
    g_walk.dlls[0].found = true;
    walkDependencies();
    if (g_walk.findings > 0) {
        return;
    }
    if (loadErrorMeaning(error_code) != nullptr) {
        consoleBeginErrorLine();
        consoleWrite("found no DLL or function missing for ");
        consoleWrite(file_name);
        finishLine(": the cause is the one load error %lu names",
                   static_cast<unsigned long>(error_code));
    } else {
        consoleBeginErrorLine();
        consoleWrite("found no DLL or function missing for ");
        consoleWrite(file_name);
        finishLine("; could not tell why it failed to load (error %lu)",
                   static_cast<unsigned long>(error_code));
    }
}

// Whether `exported` (the first `length` bytes of an export's name, `whole` when that is all of
// it) is a C++ name whose function is `plain`: MSVC's "?plain@..." or GCC's "_Z5plainv", also
// in a namespace ("_ZN6vendor5plainEv").
bool isCppNameOf(const char* exported, size_t length, const char* plain) {
    const size_t plain_length = std::strlen(plain);
    if (length > plain_length + 1 && exported[0] == '?' &&
        std::strncmp(exported + 1, plain, plain_length) == 0 && exported[plain_length + 1] == '@') {
        return true;
    }
    if (length < 3 || exported[0] != '_' || exported[1] != 'Z') {
        return false;
    }
    const bool nested = exported[2] == 'N';
    for (size_t at = nested ? 3 : 2; at < length;) {
        size_t part = 0;
        size_t digits = 0;
        while (at + digits < length && exported[at + digits] >= '0' &&
               exported[at + digits] <= '9' && digits < 6) {
            part = part * 10 + static_cast<size_t>(exported[at + digits] - '0');
            ++digits;
        }
        if (digits == 0 || at + digits + part > length) {
            return false;
        }
        at += digits;
        const bool is_plain =
            part == plain_length && std::strncmp(exported + at, plain, plain_length) == 0;
        at += part;
        if (!nested) {
            return is_plain;
        }
        if (at < length && exported[at] == 'E') {
            return is_plain;
        }
    }
    return false;
}

// Whether `exported` is `plain` with the stdcall or fastcall decoration: "_plain@8", "plain@8",
// "@plain@8".
bool isCallingConventionNameOf(const char* exported, const char* plain) {
    const size_t plain_length = std::strlen(plain);
    const char* rest = exported;
    if (*rest == '_' || *rest == '@') {
        ++rest;
    }
    if (std::strncmp(rest, plain, plain_length) != 0 || rest[plain_length] != '@') {
        return false;
    }
    const char* digits = rest + plain_length + 1;
    if (*digits == '\0') {
        return false;
    }
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* decoratedNameKind(const char* exported, size_t length, bool whole, const char* plain) {
    if (isCppNameOf(exported, length, plain)) {
        return "a C++ name (a function declared without extern \"C\")";
    }
    if (!whole) {
        return nullptr;
    }
    if (isCallingConventionNameOf(exported, plain)) {
        return exported[0] == '@' ? "a fastcall name (__fastcall)"
                                  : "a stdcall name (a function declared __stdcall)";
    }
    return nullptr;
}

void tellDecoratedExports(const char* library_path, const char* const* absent, int absent_count) {
    if (!platformLibrariesArePeImages() || absent_count <= 0) {
        return;
    }
    PeImage image;
    PeError error;
    if (openPeFile(library_path, &image, &error) != PeFileStatus::opened) {
        return;
    }
    static int told[16];
    const int names = absent_count < 16 ? absent_count : 16;
    for (int i = 0; i < names; ++i) {
        told[i] = 0;
    }
    static char prefix[kDllNameBytes];
    PeName name;
    for (uint32_t index = 0; peExportedName(image, index, &name, &error) == PeStep::item; ++index) {
        const size_t length = name.length < kDllNameBytes - 1 ? name.length : kDllNameBytes - 1;
        if (!peNamePiece(image, name, 0, prefix, length, &error)) {
            break;
        }
        prefix[length] = '\0';
        for (int i = 0; i < names; ++i) {
            const char* kind = decoratedNameKind(prefix, length, length == name.length, absent[i]);
            if (kind == nullptr || ++told[i] > kMaxDecoratedLines) {
                continue;
            }
            consoleBeginErrorLine();
            consoleWrite("the library exports ");
            writeName(image, name);
            finishLine(
                ", %s for %s: the harness looks up plain C names, so the library must export %s "
                "under that name",
                kind, absent[i], absent[i]);
        }
    }
    closePeFile(&image);
}

const char* loadErrorMeaning(uint32_t error_code) {
    switch (error_code) {
        case 5:
            return "access denied: the harness may not read the DLL or a DLL it needs (the "
                   "file's permissions, or a security program holding it)";
        case 32:
            return "the file is in use: another program (an installer, a security scan) has it "
                   "open without sharing it; close that program or wait, then run again";
        case 577:
            return "Windows could not verify the DLL's digital signature, or it is invalid (a "
                   "file changed after signing, or a policy that demands signed code): take an "
                   "intact copy from the vendor";
        case 1114:
            return "the DLL's initialisation routine (DllMain) failed: its own start-up check "
                   "refused, such as a driver it needs that is not installed or a licence it "
                   "cannot find; the vendor's documentation or log tells which";
        case 1260:
            return "blocked by policy: a software restriction or AppLocker rule forbids this "
                   "program or DLL; an administrator can allow it";
        case 1455:
            return "the paging file is too small: Windows has not enough memory to load the DLL; "
                   "close other programs or enlarge the paging file";
        case 4551:
            return "blocked by policy: Windows' application control (code integrity) does not "
                   "allow this DLL; an administrator can allow it";
        default:
            return nullptr;
    }
}

void diagnoseLoadFailure(const char* file_name, const char* sdk_folder, uint32_t error_code) {
    if (!platformLibrariesArePeImages()) {
        return;  // the loader's own reason has been told
    }
    g_walk.own_machine = platformOwnPeMachine();
    g_walk.sdk_folder = sdk_folder;
    g_walk.dll_count = 0;
    g_walk.followed_count = 0;
    g_walk.pair_count = 0;
    g_walk.pool_used = 0;
    g_walk.findings = 0;
    g_walk.work = LoadDiagnosisWork{0, 0, 0};
    g_walk.told_too_many_dlls = false;
    g_walk.told_too_many_followed = false;
    g_walk.told_too_many_pairs = false;
    g_walk.told_budget = false;
    g_walk.system_folders[0][0] = '\0';
    g_walk.system_folders[1][0] = '\0';
    std::memset(g_walk.slots, 0, sizeof g_walk.slots);
    diagnose(file_name, error_code);
    g_last_work = g_walk.work;
}
