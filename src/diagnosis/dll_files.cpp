/*
 * Classifies a DLL's name by its prefix before any file is read: API sets, the Universal C
 * runtime's API sets, and the Visual C++ 8 and 9 side-by-side run-times. It also opens DLL files
 * as PE images whose reads go through a platform file handle kept in the image's source context.
 * Every image that openPeFile reports as opened must be handed to closePeFile. On any other
 * status, no handle is left open.
 */
#include "diagnosis/dll_files.h"

#include <cstdio>
#include <cstring>

#include "diagnosis/name_compare.h"
#include "platform/files.h"

namespace {

// Read callback of PeSource: peOpen and later reads hand back the opaque context, which is the
// PlatformFile cast to a pointer by openPeFile.
bool readThroughPlatform(void* file, uint64_t offset, void* out, size_t size) {
    return platformReadFileAt(reinterpret_cast<PlatformFile>(file), offset, out, size);
}

}  // namespace

bool isApiSetName(const char* dll_name) {
    return startsWithIgnoringCase(dll_name, "api-ms-win-") ||
           startsWithIgnoringCase(dll_name, "ext-ms-");
}

bool isUniversalCRuntimeName(const char* dll_name) {
    return startsWithIgnoringCase(dll_name, "api-ms-win-crt-");
}

bool isSideBySideRuntimeName(const char* dll_name) {
    static const char* const kRuntimes[] = {"msvcr", "msvcp", "msvcm", "mfc",
                                            "mfcm",  "atl",   "vcomp"};
    for (const char* runtime : kRuntimes) {
        if (!startsWithIgnoringCase(dll_name, runtime)) {
            continue;
        }
        // When "mfc" matches "mfcm80.dll", rest is "m80.dll", which fails the version test, so the
        // loop goes on and "mfcm" then matches with rest "80.dll".
        const char* rest = dll_name + std::strlen(runtime);
        // mfc80u.dll, mfc90chs.dll ...: the version, then anything up to ".dll".
        if (startsWithIgnoringCase(rest, "80") || startsWithIgnoringCase(rest, "90")) {
            const size_t length = std::strlen(rest);
            // Six is the shortest rest, "80.dll"; "90chs.dll" has length 9 and ends in ".dll", so
            // it matches.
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
        // Closed here because the caller gets no opened image to pass to closePeFile; peOpen has
        // already filled `error`.
        platformCloseFile(file, nullptr, 0);
        return PeFileStatus::invalid;
    }
    return PeFileStatus::opened;
}

void closePeFile(PeImage* image) {
    // Only read from: nothing to lose.
    platformCloseFile(reinterpret_cast<PlatformFile>(image->source.context), nullptr, 0);
    // Clearing the context keeps the image from pointing at a handle that is already closed.
    image->source.context = nullptr;
}
