// Reading a Windows PE image (DLL or program) that may be damaged or hostile: its headers,
// sections, import, delay-import and export directories. The file is read piece by piece through
// a caller-supplied function, so there is no whole-file buffer; every offset, size, count and
// name is checked against the file before use, and every loop has a fixed bound. The directories
// are checked once, when the image is opened; an error names the table that is damaged.
// In src/pe/: pe_types.h, an image as opened; pe_image.cpp, headers, sections, names;
// pe_imports.cpp, pe_delay_imports.* and pe_exports.cpp, the directories; pe_lookup_table.*, the
// import lookup tables both import directories point to; pe_reading.*, what they all share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe/pe_types.h"

// Reads and checks the headers and the section table, then checks the import, export and
// delay-import directories once. On false, `error` says why; `machine` is already set when the file
// got as far as its file header (a file of the wrong machine is still told as such). A damaged
// directory does not fail the opening: see PeDirectoryState.
bool peOpen(const PeSource& source, PeImage* image, PeError* error);

// A short name for a machine type: "64-bit x64", "32-bit x86", "ARM64", ...
const char* peMachineName(uint16_t machine);

// Copies bytes `offset` to `offset + size` of `name` (they must lie within it) into `out`.
bool peNamePiece(const PeImage& image, const PeName& name, uint32_t offset, char* out, size_t size,
                 PeError* error);
// Orders two names, each in its image, as strcmp does; false when one cannot be read.
bool peCompareNames(const PeImage& a, const PeName& a_name, const PeImage& b, const PeName& b_name,
                    int* order, PeError* error);

struct PeImportedDll {
    PeName name;
    uint32_t lookup_table_rva;
};

struct PeImportedFunction {
    bool by_ordinal;
    uint16_t ordinal;  // when by_ordinal
    uint16_t hint;     // otherwise: where the name probably is in the exporter's name table
    PeName name;
};

// The `index`-th DLL of the import directory (delay-loaded ones are not in it): item, end once
// past the last, or damaged (the directory's own error when it was found damaged on opening).
PeStep peImportedDll(const PeImage& image, uint32_t index, PeImportedDll* dll, PeError* error);

// The `index`-th function imported from `dll`.
PeStep peImportedFunction(const PeImage& image, const PeImportedDll& dll, uint32_t index,
                          PeImportedFunction* function, PeError* error);

// The `index`-th name of the export name table (sorted, as Windows looks names up): item, end
// once past the last, or damaged.
PeStep peExportedName(const PeImage& image, uint32_t index, PeName* name, PeError* error);

enum class PeExportLookup { present, forwarded, absent, damaged };

// Whether `exporter` exports the function `importer` imports, the way Windows looks it up: an
// ordinal through the function table, a name through the hint and then a binary search of the
// sorted name table. A forwarded export ("other.Function", an address within the export
// directory) gives its text in `forwarder`. `names_compared` counts the names read for it.
PeExportLookup peFindExport(const PeImage& exporter, const PeImage& importer,
                            const PeImportedFunction& function, PeName* forwarder,
                            uint32_t* names_compared, PeError* error);
