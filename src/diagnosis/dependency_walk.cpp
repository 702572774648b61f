#include "diagnosis/dependency_walk.h"

#include <cstdio>
#include <cstring>

#include "diagnosis/diagnosis_words.h"
#include "diagnosis/dll_files.h"
#include "diagnosis/name_compare.h"
#include "diagnosis/search_folders.h"
#include "diagnosis/walk_storage.h"
#include "platform/library_search.h"

namespace {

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

// The chain from the library down to dlls[importer], then `last` (a name or a path), in
// g_walk.chain; returns its length.
int chainTo(int importer, const char* last) {
    int length = 0;
    for (int at = importer; at >= 0 && length < kMaxDlls - 1; at = g_walk.dlls[at].parent) {
        ++length;
    }
    int position = length;
    for (int at = importer; at >= 0 && position > 0; at = g_walk.dlls[at].parent) {
        g_walk.chain[--position] = shownName(at);
    }
    if (last == nullptr) {
        return length;
    }
    g_walk.chain[length] = last;
    return length + 1;
}

void tellAlongChain(int importer, const char* last, const ChainFact& fact) {
    const int length = chainTo(importer, last);
    sayChainFact(g_walk.chain, length, fact);
}

// Where a DLL is, as Windows finds it: its own loader's answer first; when that cannot tell (a
// file it refuses, for example), the first folder that holds one.
LibraryLookup locateDll(const char* name, char* path, uint32_t* error_code) {
    if (g_walk.dlls[0].name == name) {
        std::snprintf(path, kPlatformPathBytes, "%s", g_walk.library_path);
        return LibraryLookup::found;
    }
    const LibraryLookup lookup = platformLocateLibrary(name, path, kPlatformPathBytes, error_code);
    if (lookup == LibraryLookup::could_not_tell && findInFolders(name, path)) {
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
        sayBudgetSpent(work.files_opened, work.names_compared, work.descriptors_read);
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
    ChainFact fact{ChainFinding::could_not_tell, error_code, nullptr, 0};
    if (lookup == LibraryLookup::not_found && isApiSetName(name)) {
        fact.finding = ChainFinding::api_set_missing;
        ++g_walk.findings;
    } else if (isSideBySideRuntimeName(name)) {
        fact.finding = ChainFinding::side_by_side;
    } else if (lookup == LibraryLookup::not_found) {
        fact.finding = ChainFinding::not_found;
        ++g_walk.findings;
    }
    tellAlongChain(importer, name, fact);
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
        sayTooManyDlls(kMaxDlls);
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
            sayTooManyFollowed(kMaxFollowed);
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
    ChainFact fact{ChainFinding::unreadable, 0, &error, 0};
    if (opened == PeFileStatus::opened && image->machine == g_walk.own_machine) {
        return true;
    }
    if (opened == PeFileStatus::invalid) {
        fact.finding = ChainFinding::not_pe_image;
    } else if (opened == PeFileStatus::opened) {
        fact.finding = ChainFinding::other_machine;
        fact.machine = image->machine;
        closePeFile(image);
    }
    if (tell_faults) {
        g_walk.findings += fact.finding == ChainFinding::unreadable ? 0 : 1;
        tellAlongChain(dll.parent, g_walk.path, fact);
    }
    return false;
}

// Copies an imported DLL's name when it fits; tells of one too long to be a file name.
bool importedDllName(int importer, const PeImage& image, const PeName& name, char* out) {
    PeError error;
    if (name.length < kDllNameBytes && peNamePiece(image, name, 0, out, name.length, &error)) {
        out[name.length] = '\0';
        return true;
    }
    sayNameTooLong(g_walk.chain, chainTo(importer, nullptr), image, name);
    ++g_walk.findings;
    return false;
}

// Records that dlls[importer] imports from dlls[dll] through its `descriptor`, once a pair.
void recordPair(int importer, int dll, uint32_t descriptor) {
    if (g_walk.dlls[dll].last_importer == importer) {
        return;
    }
    g_walk.dlls[dll].last_importer = importer;
    if (g_walk.pair_count < kMaxPairs) {
        g_walk.pairs[g_walk.pair_count++] = DllPair{importer, dll, descriptor};
    } else if (!g_walk.told_too_many_pairs) {
        sayTooManyPairs(kMaxPairs);
        g_walk.told_too_many_pairs = true;
    }
}

// Reads what dlls[importer] imports: each DLL it names is located once (a missing one told at
// once), and each (importer, DLL) pair recorded once for the check of its functions.
void readImports(int importer, const PeImage& image) {
    char* name = g_walk.name;
    PeError error;
    PeImportedDll imported;
    for (uint32_t index = 0; withinBudget(); ++index) {
        ++g_walk.work.descriptors_read;
        const PeStep step = peImportedDll(image, index, &imported, &error);
        if (step == PeStep::end) {
            return;
        }
        if (step == PeStep::damaged) {
            sayDllDamaged(shownName(importer), error);
            ++g_walk.findings;
            return;
        }
        if (!importedDllName(importer, image, imported.name, name)) {
            continue;
        }
        const int dll = neededDll(importer, name);
        // An API set's functions are those of the DLL behind it, which Windows picks: not checked.
        if (dll >= 0 && !isApiSetName(name)) {
            recordPair(importer, dll, index);
        }
    }
}

// A forwarded export: the DLL it forwards to ("other.Function" names other.dll) must be there,
// as for an import.
void checkForwarder(const DllPair& pair, const PeImage& exporter, const PeName& forwarder,
                    const PeImage& importer, const PeImportedFunction& function) {
    char* target = g_walk.name;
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
    sayForwarderTargetMissing(shownName(pair.dll), importer, function.name,
                              shownName(pair.importer), target);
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
            break;
        }
        if (step == PeStep::damaged) {
            sayDllDamaged(importer_name, error);
            ++g_walk.findings;
            return;
        }
        PeName forwarder;
        const PeExportLookup lookup = peFindExport(exporter, importer, function, &forwarder,
                                                   &g_walk.work.names_compared, &error);
        if (lookup == PeExportLookup::damaged) {
            sayDllDamaged(dll_name, error);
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
            sayLacksMoreFunctions(dll_name, importer_name);
            break;
        }
        if (function.by_ordinal) {
            sayLacksOrdinal(dll_name, function.ordinal, importer_name);
        } else {
            sayLacksFunction(dll_name, importer, function.name, importer_name);
        }
    }
    if (told > 0) {
        sayInstallSdksVersion(dll_name);
    }
}

// Every pair's functions, each importer opened once for the pairs that follow it.
void checkPairs() {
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

}  // namespace

// Breadth first: the library's own imports before those of the DLLs it needs, so that a limit
// reached deep down never hides a missing DLL near the top. Every missing DLL is told first;
// then, pair by pair, the functions each importer takes from each DLL.
int walkDependencies() {
    addDll(g_walk.library_name, hashIgnoringCase(g_walk.library_name), -1);
    g_walk.dlls[0].found = true;
    for (int index = 0; index < g_walk.dll_count && withinBudget(); ++index) {
        PeImage image;
        if ((index == 0 || g_walk.dlls[index].to_follow) && openNeeded(index, &image, true)) {
            readImports(index, image);
            closePeFile(&image);
        }
    }
    checkPairs();
    return g_walk.findings;
}
