#include "diagnosis/load_diagnosis.h"

#include "diagnosis/dependency_walk.h"
#include "diagnosis/diagnosis_words.h"
#include "diagnosis/dll_files.h"
#include "diagnosis/search_folders.h"
#include "platform/library_loader.h"
#include "platform/library_search.h"

namespace {

// Where the simulated camera is put, never beside the harness, where it would shadow a real SDK:
// the Windows zip's folder beside the harness, and the Linux install's folder (from the
// harness's bin/, THERMAL_INSTALL_SIMULATOR_DIR of CMakeLists.txt).
constexpr char kSimulatedCameraFolder[] = "simulated_camera";
constexpr char kInstalledSimulatedCameraFolder[] = "lib/thermal_sdk_harness/simulated_camera";
// The load error of a library in no folder searched (ERROR_MOD_NOT_FOUND; Linux's the same).
constexpr uint32_t kModuleNotFound = 126;

LoadDiagnosisWork g_last_work;

// A file of the library's name in the current folder is not the one Windows takes: say so.
void tellUnsearchedCurrentFolder(const char* file_name) {
    if (platformCurrentFolder(g_walk.current, kPlatformPathBytes) && !isSearched(g_walk.current) &&
        platformFileInFolder(g_walk.current, file_name, g_walk.path, kPlatformPathBytes)) {
        sayCurrentFolderNotSearched(g_walk.path, file_name);
    }
}

// The simulated camera that came with the harness, when the library is nowhere: how to try it.
void tellSimulatedCamera(const char* file_name) {
    LibraryFolderKind kind;
    if (!platformLibrarySearchFolder(0, g_walk.folder, kPlatformPathBytes, &kind) ||
        kind != LibraryFolderKind::program) {
        return;
    }
    // Joined whether or not a file of that name is there.
    platformFileInFolder(g_walk.folder, kSimulatedCameraFolder, g_walk.later, kPlatformPathBytes);
    if (platformFileInFolder(g_walk.later, file_name, g_walk.path, kPlatformPathBytes)) {
        saySimulatedCameraBeside(g_walk.path, g_walk.later);
        return;
    }
    // The installed harness's bin/ and lib/ share a parent folder.
    char* last_separator = nullptr;
    for (char* at = g_walk.folder; *at != '\0'; ++at) {
        last_separator = *at == '/' || *at == '\\' ? at : last_separator;
    }
    if (last_separator == nullptr) {
        return;
    }
    *last_separator = '\0';
    platformFileInFolder(g_walk.folder, kInstalledSimulatedCameraFolder, g_walk.later,
                         kPlatformPathBytes);
    if (platformFileInFolder(g_walk.later, file_name, g_walk.path, kPlatformPathBytes)) {
        saySimulatedCameraInstalled(g_walk.path, g_walk.later);
    }
}

// Where a library that is no PE image (Linux's) was looked for, when it is in none of the
// folders searched; a file found is left to the loader's own reason.
void tellFoldersSearched(const char* file_name, const char* sdk_folder, uint32_t error_code) {
    if (error_code != kModuleNotFound) {
        return;
    }
    // The name the platform gives the library's file (libThermalSDK.so), as its path to load.
    static char name[kPlatformPathBytes];
    platformPathToLoad(file_name, name, sizeof name);
    const char* base = name;
    for (const char* at = name; *at != '\0'; ++at) {
        base = *at == '/' || *at == '\\' ? at + 1 : base;
    }
    startWalkStorage(base, sdk_folder, 0);
    startSearchFolders();
    if (findInFolders(base, g_walk.library_path)) {
        return;
    }
    sayInNoFolder(base);
    tellSimulatedCamera(base);
    sayPutHarnessBeside(base);
}

// The file Windows itself picks, when it can say; otherwise the first one in the folders.
bool findLibrary(const char* file_name) {
    uint32_t lookup_error = 0;
    if (platformLocateLibrary(file_name, g_walk.library_path, kPlatformPathBytes, &lookup_error) ==
        LibraryLookup::found) {
        return true;
    }
    return findInFolders(file_name, g_walk.library_path);
}

void diagnose(const char* file_name, uint32_t error_code) {
    sayLoadError(error_code, file_name);
    startSearchFolders();
    if (!findLibrary(file_name)) {
        sayInNoFolder(file_name);
        tellUnsearchedCurrentFolder(file_name);
        tellSimulatedCamera(file_name);
        sayPutHarnessBeside(file_name);
        return;
    }
    sayFoundAt(file_name, g_walk.library_path);
    tellUnsearchedCurrentFolder(file_name);

    PeImage image;
    PeError error;
    ++g_walk.work.files_opened;
    const PeFileStatus opened = openPeFile(g_walk.library_path, &image, &error);
    if (opened == PeFileStatus::unreadable) {
        sayLibraryUnreadable(g_walk.library_path);
        return;
    }
    if (opened == PeFileStatus::invalid) {
        sayLibraryNotPeImage(g_walk.library_path, error);
        return;
    }
    const uint16_t machine = image.machine;
    closePeFile(&image);
    if (machine != g_walk.own_machine) {
        sayLibraryOfOtherMachine(g_walk.library_path, file_name, machine, g_walk.own_machine);
        return;
    }
    if (walkDependencies() == 0) {
        sayNothingMissing(file_name, error_code);
    }
}

}  // namespace

void diagnoseLoadFailure(const char* file_name, const char* sdk_folder, uint32_t error_code) {
    if (!platformLibrariesArePeImages()) {
        // The loader's own reason has been told; the files hold nothing more to examine.
        sayLoadErrorMeaning(error_code);
        tellFoldersSearched(file_name, sdk_folder, error_code);
        return;
    }
    startWalkStorage(file_name, sdk_folder, platformOwnPeMachine());
    diagnose(file_name, error_code);
    g_last_work = g_walk.work;
}

LoadDiagnosisWork lastLoadDiagnosisWork() {
    return g_last_work;
}
