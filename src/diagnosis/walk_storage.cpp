/*
 * Resets the shared g_walk arena before a diagnosis: counts, work tallies and told flags go to
 * zero, and the DLL and pair tables keep old entries that the zeroed counts hide.
 */
#include "diagnosis/walk_storage.h"

#include <cstring>

WalkStorage g_walk;

void startWalkStorage(const char* library_name, const char* sdk_folder, uint16_t own_machine) {
    g_walk.own_machine = own_machine;
    g_walk.library_name = library_name;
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
    // Cleared because 0 marks a free hash slot.
    std::memset(g_walk.slots, 0, sizeof g_walk.slots);
}
