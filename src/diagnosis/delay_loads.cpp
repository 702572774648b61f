#include "diagnosis/delay_loads.h"

#include "diagnosis/diagnosis_words.h"
#include "diagnosis/dll_files.h"
#include "diagnosis/walk_storage.h"
#include "pe/pe_delay_imports.h"
#include "platform/library_search.h"

int tellMissingDelayLoads(const char* library_path) {
    PeImage image;
    PeError error;
    if (openPeFile(library_path, &image, &error) != PeFileStatus::opened) {
        return 0;  // it loaded: what cannot be read here is not for this check to tell
    }
    int missing = 0;
    PeDelayImportedDll dll;
    for (uint32_t index = 0;; ++index) {
        const PeStep step = peDelayImportedDll(image, index, &dll, &error);
        if (step == PeStep::end) {
            break;
        }
        if (step == PeStep::damaged) {
            sayDelayImportsUnreadable(library_path, error);
            break;
        }
        // A name too long for a file name is in no folder either.
        char* name = g_walk.name;
        if (dll.name.length >= kDllNameBytes ||
            !peNamePiece(image, dll.name, 0, name, dll.name.length, &error)) {
            continue;
        }
        name[dll.name.length] = '\0';
        uint32_t error_code = 0;
        if (isApiSetName(name) || platformLocateLibrary(name, g_walk.path, kPlatformPathBytes,
                                                        &error_code) != LibraryLookup::not_found) {
            continue;
        }
        sayDelayLoadMissing(library_path, name, image, dll);
        ++missing;
    }
    closePeFile(&image);
    return missing;
}
