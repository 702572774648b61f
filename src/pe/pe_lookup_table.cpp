/*
 * Turns one entry of an import lookup table into an imported function: a zero entry ends the
 * table, an entry with its top bit set is an ordinal, and any other leads to a 2-byte hint
 * followed by a NUL-terminated name. Callers step index 0, 1, 2, ... until end or damaged.
 */
#include "pe/pe_lookup_table.h"

#include <cstdio>

#include "pe/pe_reading.h"

namespace pe_reading {

PeStep readLookupEntry(const PeImage& image, const LookupTable& table, uint32_t index,
                       PeImportedFunction* function, PeError* error) {
    // Bounds the caller's loop even when a table never closes.
    if (index >= kPeMaxImportedFunctions) {
        fail(error, "more than %u functions %s from the DLL named at RVA 0x%x",
             kPeMaxImportedFunctions, table.imported, table.dll_name_rva);
        return PeStep::damaged;
    }
    const uint32_t entry_bytes = image.is_64_bit ? 8 : 4;
    uint8_t entry[8];
    // A failed read means the table reached the end of its region, or 4 GB, before any zero entry;
    // this message replaces readEntry's.
    if (!readEntry(image, table.rva, index, entry_bytes, entry, error)) {
        fail(error,
             "the functions %s from the DLL named at RVA 0x%x end without their closing entry",
             table.imported, table.dll_name_rva);
        return PeStep::damaged;
    }
    const uint64_t value = image.is_64_bit ? load64(entry) : load32(entry);
    if (value == 0) {
        return PeStep::end;
    }
    const uint64_t ordinal_flag = image.is_64_bit ? 0x8000000000000000ull : 0x80000000ull;
    // Cleared so that fields from an earlier entry never remain in the caller's struct.
    function->name = PeName{0, 0};
    function->hint = 0;
    function->ordinal = 0;
    function->by_ordinal = (value & ordinal_flag) != 0;
    if (function->by_ordinal) {
        function->ordinal = static_cast<uint16_t>(value & 0xffff);
        return PeStep::item;
    }
    uint32_t hint_rva = static_cast<uint32_t>(value & 0x7fffffff);
    if (table.name_origin != 0) {
        if (value < table.name_origin || value - table.name_origin > 0xffffffffu) {
            fail(error, "the delay-import directory's function name 0x%llx lies outside the image",
                 static_cast<unsigned long long>(value));
            return PeStep::damaged;
        }
        // With an image base of 0x400000, an entry of 0x402010 gives RVA 0x2010.
        hint_rva = static_cast<uint32_t>(value - table.name_origin);
    }
    uint8_t hint[2];
    if (!readRva(image, hint_rva, hint, sizeof hint, error)) {
        fail(error, "%s hint at RVA 0x%x cannot be read", table.function, hint_rva);
        return PeStep::damaged;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s name", table.function);
    // The name starts right after the 2-byte hint.
    if (!findName(image, hint_rva + 2, what, &function->name, error)) {
        return PeStep::damaged;
    }
    function->hint = load16(hint);
    return PeStep::item;
}

}  // namespace pe_reading
