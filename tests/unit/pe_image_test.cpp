// The PE reader on a small image built here, on damaged copies of it, and on the fixture DLLs
// built by mingw-w64; and the names the diagnosis counts as present without a file.
#include "diagnosis/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diagnosis/load_diagnosis.h"
#include "pe_builder.h"

namespace {

// A file in memory; any read the reader asks for past its end is a fault of the reader's.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    int reads_past_end;
};

bool readMemory(void* context, uint64_t offset, void* out, size_t size) {
    MemoryFile* file = static_cast<MemoryFile*>(context);
    if (offset > file->bytes->size() || size > file->bytes->size() - offset) {
        ++file->reads_past_end;
        return false;
    }
    if (size > 0) {
        std::memcpy(out, file->bytes->data() + offset, size);
    }
    return true;
}

// The text of a name of the image.
std::string nameText(const PeImage& image, const PeName& name) {
    std::string text(name.length, '\0');
    PeError error;
    if (name.length > 0 && !peNamePiece(image, name, 0, &text[0], name.length, &error)) {
        return "<" + std::string(error.text) + ">";
    }
    return text;
}

// An image whose headers are one name: how a test names the function it looks for.
struct NameImage {
    std::vector<uint8_t> bytes;
    MemoryFile file;
    PeImage image;
    PeName name;
};

void makeNameImage(const std::string& text, NameImage* out) {
    out->bytes.assign(text.begin(), text.end());
    out->bytes.push_back(0);
    out->file = MemoryFile{&out->bytes, 0};
    std::memset(&out->image, 0, sizeof out->image);
    out->image.source = PeSource{readMemory, &out->file, out->bytes.size()};
    out->image.size_of_headers = static_cast<uint32_t>(out->bytes.size());
    out->name = PeName{0, static_cast<uint32_t>(text.size())};
}

struct Imported {
    std::string dll;
    std::string function;  // "#7" for an ordinal
};

// Reads everything the diagnosis reads: the headers, each import, and each imported function
// looked up in the image's own exports. Returns "" or the first error.
std::string readAll(const std::vector<uint8_t>& bytes, PeImage* image,
                    std::vector<Imported>* imported = nullptr, int* reads_past_end = nullptr) {
    static MemoryFile file;
    file = MemoryFile{&bytes, 0};
    PeError error;
    std::string result;
    if (!peOpen(PeSource{readMemory, &file, bytes.size()}, image, &error)) {
        result = error.text;
    }
    for (uint32_t d = 0; result.empty(); ++d) {
        PeImportedDll dll;
        PeStep step = peImportedDll(*image, d, &dll, &error);
        if (step == PeStep::end)
            break;
        if (step == PeStep::damaged) {
            result = error.text;
            break;
        }
        for (uint32_t f = 0; result.empty(); ++f) {
            PeImportedFunction function;
            step = peImportedFunction(*image, dll, f, &function, &error);
            if (step == PeStep::end)
                break;
            if (step == PeStep::damaged) {
                result = error.text;
                break;
            }
            if (imported != nullptr) {
                imported->push_back({nameText(*image, dll.name),
                                     function.by_ordinal ? "#" + std::to_string(function.ordinal)
                                                         : nameText(*image, function.name)});
            }
            PeName forwarder;
            uint32_t compared = 0;
            if (peFindExport(*image, *image, function, &forwarder, &compared, &error) ==
                PeExportLookup::damaged) {
                result = error.text;
            }
        }
    }
    if (reads_past_end != nullptr) {
        *reads_past_end = file.reads_past_end;
    }
    return result;
}

PeExportLookup findByName(const PeImage& image, const std::string& name, uint16_t hint = 0,
                          std::string* forwarder_text = nullptr) {
    static NameImage wanted;
    makeNameImage(name, &wanted);
    PeImportedFunction function{};
    function.name = wanted.name;
    function.hint = hint;
    PeError error;
    PeName forwarder{0, 0};
    uint32_t compared = 0;
    const PeExportLookup lookup =
        peFindExport(image, wanted.image, function, &forwarder, &compared, &error);
    if (forwarder_text != nullptr && lookup == PeExportLookup::forwarded) {
        *forwarder_text = nameText(image, forwarder);
    }
    return lookup;
}

PeExportLookup findByOrdinal(const PeImage& image, uint16_t ordinal) {
    PeImportedFunction function{};
    function.by_ordinal = true;
    function.ordinal = ordinal;
    PeError error;
    PeName forwarder;
    uint32_t compared = 0;
    return peFindExport(image, image, function, &forwarder, &compared, &error);
}

TEST(PeImage, ReadsHeadersImportsAndExportsOfAValidImage) {
    const std::vector<uint8_t> bytes = pe_builder::minimalImage();
    PeImage image;
    std::vector<Imported> imported;
    ASSERT_EQ(readAll(bytes, &image, &imported), "");
    EXPECT_EQ(image.machine, kPeMachineX64);
    EXPECT_TRUE(image.is_64_bit);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].dll, "vendor_core.dll");
    EXPECT_EQ(imported[0].function, "vendor_init");
    EXPECT_EQ(imported[1].function, "#7");
}

struct ExportCase {
    const char* name;  // null: look up `ordinal`
    uint16_t hint_or_ordinal;
    PeExportLookup expected;
};

class PeExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(PeExportTest, FindsAsWindowsDoes) {
    const std::vector<uint8_t> bytes = pe_builder::minimalImage();
    PeImage image;
    ASSERT_EQ(readAll(bytes, &image), "");
    const ExportCase& c = GetParam();
    EXPECT_EQ(c.name != nullptr ? findByName(image, c.name, c.hint_or_ordinal)
                                : findByOrdinal(image, c.hint_or_ordinal),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeExportTest,
    ::testing::Values(ExportCase{"Alpha", 0, PeExportLookup::present},
                      ExportCase{"Alpha", 2, PeExportLookup::present},  // found by search
                      ExportCase{"Beta", 0, PeExportLookup::present},   // a wrong hint
                      ExportCase{"Forwarded", 2, PeExportLookup::forwarded},
                      ExportCase{"Forwarded", 900, PeExportLookup::forwarded},
                      ExportCase{"Gamma", 0, PeExportLookup::absent},
                      ExportCase{"alpha", 0, PeExportLookup::absent},  // names are exact
                      ExportCase{"", 0, PeExportLookup::absent},
                      ExportCase{nullptr, 1, PeExportLookup::present},
                      ExportCase{nullptr, 3, PeExportLookup::forwarded},
                      ExportCase{nullptr, 0, PeExportLookup::absent},  // below the base
                      ExportCase{nullptr, 4, PeExportLookup::absent}));

TEST(PeImage, GivesAForwardersText) {
    const std::vector<uint8_t> bytes = pe_builder::minimalImage();
    PeImage image;
    ASSERT_EQ(readAll(bytes, &image), "");
    std::string forwarder;
    EXPECT_EQ(findByName(image, "Forwarded", 0, &forwarder), PeExportLookup::forwarded);
    EXPECT_EQ(forwarder, "other.Func");
}

// A function table at the top of the 4 GB: entry 1 must not wrap round to the headers (whose
// MZ would read as an address).
TEST(PeImage, TableAtTheTopDoesNotWrap) {
    std::vector<uint8_t> bytes = pe_builder::minimalImage();
    pe_builder::put32(bytes, pe_builder::fileOffsetOf(pe_builder::kExportRva + 28), 0xfffffffcu);
    PeImage image;
    ASSERT_EQ(readAll(bytes, &image), "");
    EXPECT_EQ(findByOrdinal(image, 1), PeExportLookup::damaged);
    EXPECT_EQ(findByOrdinal(image, 2), PeExportLookup::damaged);
    EXPECT_EQ(findByName(image, "Beta", 1), PeExportLookup::damaged);
}

// C++ names run to kilobytes: read and compared whole, a piece at a time.
TEST(PeImage, NamesOfAnyLength) {
    const std::string long_name = "?" + std::string(998, 'x');  // 999 bytes and its NUL
    std::string other = long_name;
    other.back() = 'y';
    const std::string dll_name = std::string(600, 'd') + ".dll";
    const std::vector<uint8_t> bytes = pe_builder::buildDll("long.dll", {{dll_name, {long_name}}},
                                                            {{long_name, ""}, {other + "z", ""}});
    PeImage image;
    std::vector<Imported> imported;
    ASSERT_EQ(readAll(bytes, &image, &imported), "");
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].dll, dll_name);
    EXPECT_EQ(imported[0].function, long_name);
    EXPECT_EQ(findByName(image, long_name), PeExportLookup::present);
    EXPECT_EQ(findByName(image, other), PeExportLookup::absent);
    EXPECT_EQ(findByName(image, long_name + "x"), PeExportLookup::absent);
    EXPECT_EQ(findByName(image, long_name.substr(0, 500)), PeExportLookup::absent);
}

TEST(PeImage, TextFileIsNoPeImage) {
    const std::string text = "this is a text file, not a library\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    PeImage image;
    EXPECT_EQ(readAll(bytes, &image), "no MZ signature at its start");
}

// Each damaged image: the error it must give, and never a read past its end.
struct DamageCase {
    const char* image;
    const char* error;
};

class PeDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PeDamageTest, IsReportedWithoutReadingPastTheEnd) {
    for (const pe_builder::DamagedImage& damaged : pe_builder::damagedImages()) {
        if (std::strcmp(damaged.name, GetParam().image) != 0)
            continue;
        PeImage image;
        int reads_past_end = 0;
        EXPECT_EQ(readAll(damaged.bytes, &image, nullptr, &reads_past_end), GetParam().error);
        EXPECT_EQ(reads_past_end, 0);
        return;
    }
    FAIL() << "no damaged image named " << GetParam().image;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeDamageTest,
    ::testing::Values(
        DamageCase{"empty", "the file is empty"},
        DamageCase{"truncated_dos_header", "shorter than a DOS header (40 bytes)"},
        DamageCase{"truncated_file_header",
                   "the PE header offset 0x40 lies past the end of the file"},
        DamageCase{"truncated_optional_header", "truncated optional header"},
        DamageCase{"truncated_section_table", "truncated section table"},
        DamageCase{"pe_offset_past_end",
                   "the PE header offset 0xfffffff0 lies past the end of the file"},
        DamageCase{"section_data_past_end", "section 1's data lies past the end of the file"},
        DamageCase{"absurd_section_count", "65535 sections, more than Windows accepts (96)"},
        DamageCase{"absurd_directory_count",
                   "4294967295 data directories do not fit its optional header"},
        DamageCase{"headers_larger_than_file",
                   "its headers claim 2147483647 bytes, more than the file holds"},
        DamageCase{"import_directory_never_ends", "more than 4096 imported DLLs"},
        DamageCase{"lookup_table_never_ends",
                   "the functions imported from the DLL named at RVA 0x1180 end without their "
                   "closing entry"},
        DamageCase{"import_rva_outside_sections",
                   "the import directory ends without its closing entry"},
        DamageCase{"dll_name_unterminated", "the name at RVA 0x13fc is unterminated"},
        DamageCase{"absurd_export_counts", "absurd export counts (3 functions, 4294967295 names)"},
        DamageCase{"export_names_outside_sections", "RVA 0xfffffff0 lies in no section"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.image); });

TEST(PeImage, EveryDamagedImageHasACase) {
    EXPECT_EQ(pe_builder::damagedImages().size(), 16u);
}

// The DLLs built by mingw-w64 (tests/fixtures).
std::vector<uint8_t> readFixture(const std::string& relative_path) {
    std::ifstream in(std::string(THERMAL_LIBRARY_FIXTURES_DIR) + "/" + relative_path,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PeFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!THERMAL_PE_FIXTURES_BUILT) {
            GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
        }
    }
};

TEST_F(PeFixtureTest, LibraryNeedsItsHelpersAndTheSystem) {
    const std::vector<uint8_t> bytes = readFixture("x64/ThermalSDK.dll");
    ASSERT_FALSE(bytes.empty());
    PeImage image;
    std::vector<Imported> imported;
    ASSERT_EQ(readAll(bytes, &image, &imported), "");
    EXPECT_EQ(image.machine, kPeMachineX64);
    std::vector<std::string> pairs;
    for (const Imported& i : imported) {
        if (i.dll == "vendor_core.dll" || i.dll == "camera_io.dll") {
            pairs.push_back(i.dll + " " + i.function);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"camera_io.dll camera_open",
                                               "vendor_core.dll vendor_init"}));
    EXPECT_EQ(findByName(image, "Start"), PeExportLookup::present);
    EXPECT_EQ(findByName(image, "SetNewIRFrameDelegate"), PeExportLookup::present);
    EXPECT_EQ(findByName(image, "Stop"), PeExportLookup::absent);
}

TEST_F(PeFixtureTest, OldCoreLacksWhatTheNewOneHas) {
    PeImage current;
    PeImage old;
    const std::vector<uint8_t> current_bytes = readFixture("x64/vendor_core.dll");
    ASSERT_EQ(readAll(current_bytes, &current), "");
    EXPECT_EQ(findByName(current, "vendor_init"), PeExportLookup::present);
    EXPECT_EQ(findByName(current, "vendor_version"), PeExportLookup::present);
    const std::vector<uint8_t> old_bytes = readFixture("old_core/vendor_core.dll");
    ASSERT_EQ(readAll(old_bytes, &old), "");
    EXPECT_EQ(findByName(old, "vendor_init"), PeExportLookup::absent);
    EXPECT_EQ(findByName(old, "vendor_version"), PeExportLookup::present);
}

TEST_F(PeFixtureTest, ThirtyTwoBitLibraryIsX86) {
    const std::vector<uint8_t> bytes = readFixture("x86/ThermalSDK.dll");
    PeImage image;
    ASSERT_EQ(readAll(bytes, &image), "");
    EXPECT_EQ(image.machine, kPeMachineX86);
    EXPECT_FALSE(image.is_64_bit);
    EXPECT_STREQ(peMachineName(image.machine), "32-bit x86");
    EXPECT_EQ(findByName(image, "Start"), PeExportLookup::present);
}

struct NameCase {
    const char* name;
    bool api_set;
    bool side_by_side;
};

class PresentWithoutFileTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PresentWithoutFileTest, IsToldApart) {
    EXPECT_EQ(isApiSetName(GetParam().name), GetParam().api_set);
    EXPECT_EQ(isSideBySideRuntimeName(GetParam().name), GetParam().side_by_side);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentWithoutFileTest,
    ::testing::Values(NameCase{"api-ms-win-crt-runtime-l1-1-0.dll", true, false},
                      NameCase{"API-MS-Win-Core-File-L1-1-0.DLL", true, false},
                      NameCase{"ext-ms-win-ntuser-window-l1-1-0.dll", true, false},
                      NameCase{"apis.dll", false, false}, NameCase{"msvcr90.dll", false, true},
                      NameCase{"MSVCP80.DLL", false, true}, NameCase{"mfc90u.dll", false, true},
                      NameCase{"msvcr100.dll", false, false}, NameCase{"msvcrt.dll", false, false},
                      NameCase{"msvcr90", false, false},
                      NameCase{"vendor_core.dll", false, false}));

TEST(PeMachineName, NamesTheCommonMachines) {
    EXPECT_STREQ(peMachineName(0x8664), "64-bit x64");
    EXPECT_STREQ(peMachineName(0x014c), "32-bit x86");
    EXPECT_STREQ(peMachineName(0xaa64), "ARM64");
    EXPECT_STREQ(peMachineName(0x1234), "an unknown machine");
}

}  // namespace
