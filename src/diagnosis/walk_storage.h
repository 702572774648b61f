// All the storage of a load diagnosis, in one arena: the table of DLLs the library needs, the
// (importer, DLL) pairs whose functions are checked, and the paths being worked on. No path is
// kept longer than the platform can open (kPlatformPathBytes): a longer one names no file the
// diagnosis could read, nor one Windows' loader takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

constexpr int kMaxDlls = 1024;          // different DLL names kept, the system's among them
constexpr int kMaxFollowed = 256;       // DLLs not the system's whose own imports are read
constexpr int kMaxPairs = 8192;         // (importer, DLL) pairs whose functions are checked
constexpr int kMaxLackLines = 16;       // missing functions told per pair
constexpr int kMaxDecoratedLines = 16;  // decorated exports told per absent name
// Whatever the files claim, the walk does no more than this.
constexpr uint32_t kMaxDescriptorsRead = 262144;
constexpr uint32_t kMaxFilesOpened = 4096;
constexpr uint32_t kMaxNamesCompared = 1048576;
// A DLL's name with its null: Windows takes file names of at most 255 characters, and import
// tables name DLLs in ASCII.
constexpr size_t kDllNameBytes = 256;
constexpr int kHashSlots = 2 * kMaxDlls;
// The paths the DLLs were found at, for the lines that name them: 256 bytes a DLL on average;
// once it is full, a DLL is named by its name.
constexpr size_t kPathPoolBytes = 256 * kMaxDlls;

// What the last diagnosis did, bounded whatever the files claim.
struct LoadDiagnosisWork {
    uint32_t files_opened;
    uint32_t names_compared;    // exported names read to look functions up
    uint32_t descriptors_read;  // import descriptors
};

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

struct WalkStorage {
    uint16_t own_machine;
    const char* library_name;  // ThermalSDK.dll, as the harness loads it
    const char* sdk_folder;    // the library directory the harness set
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
    const char* chain[kMaxDlls];  // the names of a line's chain, the library first
    char name[kDllNameBytes];     // an imported DLL's name, or a forwarder's target
    char library_path[kPlatformPathBytes];
    char system_folders[2][kPlatformPathBytes];  // the system folder and the Windows folder
    char folder[kPlatformPathBytes];             // a folder searched, and two to compare it with
    char earlier[kPlatformPathBytes];
    char later[kPlatformPathBytes];
    char path[kPlatformPathBytes];
    char current[kPlatformPathBytes];
};

extern WalkStorage g_walk;

// Empties the arena for a diagnosis of `library_name`.
void startWalkStorage(const char* library_name, const char* sdk_folder, uint16_t own_machine);
