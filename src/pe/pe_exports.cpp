// The PE reader's export directory: its tables checked once, names listed, functions looked up
// as Windows' loader looks them up.
#include <cstdint>

#include "pe/pe_image.h"
#include "pe/pe_reading.h"

using pe_reading::checkTable;
using pe_reading::fail;
using pe_reading::findName;
using pe_reading::load16;
using pe_reading::load32;
using pe_reading::readEntry;
using pe_reading::readRva;

namespace {

// The fixed part of the export directory; the counts and table RVAs are read from offsets 16 to 36
// of it.
constexpr size_t kExportDirectoryBytes = 40;

// What function table entry `index` holds: an address, a forwarder (an address within the
// export directory, where its text lies), or nothing.
PeExportLookup functionAt(const PeImage& image, uint32_t index, PeName* forwarder, PeError* error) {
    const PeExportTables& tables = image.export_tables;
    // An index past the function table, such as an ordinal beyond the count, means the export is
    // absent, not that the table is damaged.
    if (index >= tables.function_count) {
        return PeExportLookup::absent;
    }
    uint8_t bytes[4];
    if (!readEntry(image, tables.functions_rva, index, 4, bytes, error)) {
        return PeExportLookup::damaged;
    }
    const uint32_t address = load32(bytes);
    if (address == 0) {
        return PeExportLookup::absent;
    }
    // The forwarder test is written as a subtraction so that rva + size cannot wrap. With exports
    // at 0x5000 and size 0x200, address 0x5100 is a forwarder and 0x5200 is a plain address.
    if (address >= image.exports.rva && address - image.exports.rva < image.exports.size) {
        return findName(image, address, "a forwarder's text", forwarder, error)
                   ? PeExportLookup::forwarded
                   : PeExportLookup::damaged;
    }
    return PeExportLookup::present;
}

// The `index`-th name of the name table.
bool exportedName(const PeImage& image, uint32_t index, PeName* name, PeError* error) {
    uint8_t name_rva[4];
    return readEntry(image, image.export_tables.names_rva, index, 4, name_rva, error) &&
           findName(image, load32(name_rva), "a name of the export directory's name table", name,
                    error);
}

// Compares the imported name with the `index`-th exported name: <0, 0, >0 as strcmp.
bool compareName(const PeImage& exporter, uint32_t index, const PeImage& importer,
                 const PeName& wanted, int* order, uint32_t* names_compared, PeError* error) {
    PeName name;
    // The counter is raised before the name is read, so a comparison that fails is counted too.
    ++*names_compared;
    return exportedName(exporter, index, &name, error) &&
           peCompareNames(importer, wanted, exporter, name, order, error);
}

PeExportLookup functionForName(const PeImage& image, uint32_t index, PeName* forwarder,
                               PeError* error) {
    uint8_t ordinal[2];
    if (!readEntry(image, image.export_tables.name_ordinals_rva, index, 2, ordinal, error)) {
        return PeExportLookup::damaged;
    }
    // The ordinal table's 16-bit value indexes the function table directly; the ordinal base is
    // not subtracted here.
    return functionAt(image, load16(ordinal), forwarder, error);
}

}  // namespace

void pe_reading::checkExportDirectory(PeImage* image) {
    // With no directory, the state stays absent, as peOpen set it.
    if (image->exports.rva == 0 || image->exports.size == 0) {
        return;
    }
    // The state is marked damaged before any check, so every early return below leaves it damaged,
    // with the reason in export_error.
    image->export_state = PeDirectoryState::damaged;
    PeError* error = &image->export_error;
    uint8_t bytes[kExportDirectoryBytes];
    if (!checkTable(*image, "the export directory", image->exports.rva, 1, sizeof bytes, error) ||
        !readRva(*image, image->exports.rva, bytes, sizeof bytes, error)) {
        return;
    }
    PeExportTables& tables = image->export_tables;
    tables.base = load32(bytes + 16);
    tables.function_count = load32(bytes + 20);
    tables.name_count = load32(bytes + 24);
    tables.functions_rva = load32(bytes + 28);
    tables.names_rva = load32(bytes + 32);
    tables.name_ordinals_rva = load32(bytes + 36);
    // The counts are capped before the tables are checked, so an absurd count is reported as such
    // and not as a table that overruns the image.
    if (tables.function_count > kPeMaxExports || tables.name_count > kPeMaxExports) {
        fail(error, "the export directory's counts are absurd (%u functions, %u names)",
             tables.function_count, tables.name_count);
        return;
    }
    if (checkTable(*image, "the export directory's function table", tables.functions_rva,
                   tables.function_count, 4, error) &&
        checkTable(*image, "the export directory's name table", tables.names_rva, tables.name_count,
                   4, error) &&
        checkTable(*image, "the export directory's ordinal table", tables.name_ordinals_rva,
                   tables.name_count, 2, error)) {
        // The directory becomes valid only when all three tables lie within the image.
        image->export_state = PeDirectoryState::valid;
    }
}

PeStep peExportedName(const PeImage& image, uint32_t index, PeName* name, PeError* error) {
    if (image.export_state == PeDirectoryState::absent) {
        return PeStep::end;
    }
    if (image.export_state == PeDirectoryState::damaged) {
        *error = image.export_error;
        return PeStep::damaged;
    }
    // Once the directory is valid, an index past the name count simply ends the listing.
    if (index >= image.export_tables.name_count) {
        return PeStep::end;
    }
    return exportedName(image, index, name, error) ? PeStep::item : PeStep::damaged;
}

PeExportLookup peFindExport(const PeImage& exporter, const PeImage& importer,
                            const PeImportedFunction& function, PeName* forwarder,
                            uint32_t* names_compared, PeError* error) {
    if (exporter.export_state == PeDirectoryState::absent) {
        return PeExportLookup::absent;
    }
    if (exporter.export_state == PeDirectoryState::damaged) {
        *error = exporter.export_error;
        return PeExportLookup::damaged;
    }
    const PeExportTables& tables = exporter.export_tables;
    // Ordinal lookups subtract the base: with base 1, ordinal 5 is function index 4. An ordinal
    // below the base is treated as absent, so the subtraction cannot wrap.
    if (function.by_ordinal) {
        if (function.ordinal < tables.base) {
            return PeExportLookup::absent;
        }
        return functionAt(exporter, function.ordinal - tables.base, forwarder, error);
    }

    int order = 0;
    // The hint is tried first. A hint past the name table, or one whose name does not match, falls
    // through to the full search.
    if (function.hint < tables.name_count) {
        if (!compareName(exporter, function.hint, importer, function.name, &order, names_compared,
                         error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(exporter, function.hint, forwarder, error);
        }
    }
    // Binary search: at most 17 steps for 65,536 names.
    uint32_t low = 0;
    // The search runs on [low, high) with high exclusive. It finds a name only if the name table
    // is sorted in the order that peCompareNames gives.
    uint32_t high = tables.name_count;
    while (low < high) {
        // Taking the midpoint this way keeps low + high from overflowing.
        const uint32_t middle = low + (high - low) / 2;
        if (!compareName(exporter, middle, importer, function.name, &order, names_compared,
                         error)) {
            return PeExportLookup::damaged;
        }
        if (order == 0) {
            return functionForName(exporter, middle, forwarder, error);
        }
        // A negative order means the wanted name sorts before the middle name, so the search keeps
        // the lower half.
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return PeExportLookup::absent;
}
