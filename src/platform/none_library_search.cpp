// The diagnosis's queries where libraries are no PE images (Linux): there is nothing for it to
// examine, so the loader's own reason stands alone.
#include "platform/library_search.h"

bool platformLibrariesArePeImages() {
    return false;
}

uint16_t platformOwnPeMachine() {
    return 0;
}

bool platformLibrarySearchFolder(int, char*, size_t, LibraryFolderKind*) {
    return false;
}

bool platformFileInFolder(const char*, const char*, char*, size_t) {
    return false;
}

bool platformPathInReach(const char*, const char*, size_t* units) {
    *units = 0;
    return false;
}

LibraryLookup platformLocateLibrary(const char*, char*, size_t, uint32_t* error_code) {
    *error_code = 0;
    return LibraryLookup::could_not_tell;
}

bool platformLoadErrorText(uint32_t, char* text, size_t text_size) {
    if (text_size > 0) {
        text[0] = '\0';
    }
    return false;
}

bool platformCurrentFolder(char*, size_t) {
    return false;
}
