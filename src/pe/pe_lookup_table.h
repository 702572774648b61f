// Reading an import lookup table, shared by the import directory's reader (pe_imports.cpp) and
// the delay-import directory's (pe_delay_imports.cpp).
#pragma once

#include <cstdint>

#include "pe/pe_image.h"

namespace pe_reading {

// How an import lookup table is read: the import directory's, or the delay-import directory's.
struct LookupTable {
    uint32_t rva;
    uint32_t dll_name_rva;  // the DLL the table belongs to, for errors
    // 0 when a name's entry is an RVA; the image base when it is an address (the delay-import
    // directory's old form).
    uint64_t name_origin;
    const char* imported;  // "imported" or "delay-imported", in errors
    const char* function;  // "an imported function's" or "a delay-imported function's"
};

// Entry `index` of `table`: a function by ordinal or by name (with its hint), the end of the
// table, or damage (`error` says which).
PeStep readLookupEntry(const PeImage& image, const LookupTable& table, uint32_t index,
                       PeImportedFunction* function, PeError* error);

}  // namespace pe_reading
