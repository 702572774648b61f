// What the PE reader's files share, and no one else (pe_reading.cpp; the directories' readers in
// pe_imports.cpp, pe_delay_imports.cpp, pe_exports.cpp and pe_lookup_table.cpp): little-endian
// loads, reads checked against the file and against the region (headers or one section) an RVA
// lies in, names, and the one reader of a directory of descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe/pe_types.h"

namespace pe_reading {

constexpr size_t kNamePieceBytes = 256;  // a name is read this much at a time

uint16_t load16(const uint8_t* bytes);
uint32_t load32(const uint8_t* bytes);
uint64_t load64(const uint8_t* bytes);

// Writes the formatted text into `error`; returns false, for `return fail(...)`.
bool fail(PeError* error, const char* format, ...);

// Reads from the file itself, only within its size.
bool readFile(const PeSource& source, uint64_t offset, void* out, size_t size);

// Reads `size` bytes at `rva`, which must lie within the headers or within one section (the
// part of a section beyond its file data reads as zeros, as in memory). On false, `error` says
// why: "RVA 0x... lies in no section", "... runs past the end of its section", ... .
// `available` (optional) receives how many bytes that region holds from `rva` on.
bool readRva(const PeImage& image, uint32_t rva, void* out, size_t size, PeError* error,
             uint64_t* available = nullptr);

// Whether the `count` entries of `entry_bytes` each from `rva` on lie within one region of the
// image, below 4 GB; on false `error` says why, after `table` ("the export directory's name
// table").
bool checkTable(const PeImage& image, const char* table, uint32_t rva, uint64_t count,
                uint32_t entry_bytes, PeError* error);

// Reads entry `index` of the table at `table_rva` (`entry_bytes` each), as readRva does; an
// entry past the 4 GB an image spans never wraps round to the headers.
bool readEntry(const PeImage& image, uint32_t table_rva, uint32_t index, uint32_t entry_bytes,
               void* out, PeError* error);

// Finds the end of the NUL-terminated name at `rva`, a piece at a time: a name may be of any
// length, but must end within the region it starts in. `what` names it in an error ("the DLL
// name").
bool findName(const PeImage& image, uint32_t rva, const char* what, PeName* name, PeError* error);

// A directory of fixed-size descriptors that runs until a closing entry (the import and
// delay-import directories): how many there are is known only by reading them. Names the
// PeImage fields that hold it, and itself in errors.
struct DescriptorDirectory {
    const char* name;  // "the import directory"
    uint32_t entry_bytes;
    PeDataDirectory PeImage::*range;
    PeDirectoryState PeImage::*state;
    uint32_t PeImage::*room;  // descriptors that fit in the directory's region
    PeError PeImage::*error;  // when damaged
};

// On opening: checks once that the directory starts within the headers or a section, and notes
// how many descriptors fit there (at most one past kPeMaxImportedDlls).
void checkDescriptors(PeImage* image, const DescriptorDirectory& directory);

// Descriptor `index`, its entry_bytes into `out`: item; end when the directory is absent; or
// damaged (the opening's error, or a descriptor past its region or past kPeMaxImportedDlls).
PeStep readDescriptor(const PeImage& image, const DescriptorDirectory& directory, uint32_t index,
                      uint8_t* out, PeError* error);

// Check the directory found in the image's data directories once, setting its state and error
// (pe_imports.cpp, pe_exports.cpp, pe_delay_imports.cpp).
void checkImportDirectory(PeImage* image);
void checkExportDirectory(PeImage* image);
void checkDelayImportDirectory(PeImage* image);  // pe_delay_imports.cpp

}  // namespace pe_reading
