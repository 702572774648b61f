// The PE reader's delay-import directory (data directory 13): the DLLs an image loads only at
// the first call of one of their functions, and those functions. Windows' loader never reads this
// directory; a Visual C++ link fills it in, GNU ld leaves it empty.
#pragma once

#include <cstdint>

#include "pe/pe_image.h"

struct PeDelayImportedDll {
    PeName name;
    uint32_t name_table_rva;  // the functions, entries as in an import lookup table
    // What the old form's addresses count from (the image base), 0 when its fields are RVAs.
    uint64_t origin;
};

// The `index`-th delay-loaded DLL: item, end once past the last, or damaged (the directory's own
// error when it was found damaged on opening). A descriptor of the old form (attribute bit 0
// clear) holds addresses, read as such.
PeStep peDelayImportedDll(const PeImage& image, uint32_t index, PeDelayImportedDll* dll,
                          PeError* error);

// The `index`-th function delay-imported from `dll`.
PeStep peDelayImportedFunction(const PeImage& image, const PeDelayImportedDll& dll, uint32_t index,
                               PeImportedFunction* function, PeError* error);
