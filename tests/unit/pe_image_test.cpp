// The PE reader on a small image built here, on damaged copies of it, and on the fixture DLLs
// built by mingw-w64; and the names the diagnosis counts as present without a file.
#include "pe/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "diagnosis/dll_files.h"
#include "pe/pe_delay_imports.h"
#include "pe_builder.h"

namespace pe_builder {

// A failing case names its image rather than dumping its bytes.
void PrintTo(const DamagedImage& damaged, std::ostream* out) {
    *out << damaged.name;
}

}  // namespace pe_builder

namespace {

struct Imported {
    std::string dll;
    std::string function;  // "#7" for an ordinal
};

// An image in memory and the source the reader reads it through; any read the reader asks for
// past its end is a fault of the reader's. The reader keeps the source for every later read, so
// each image has its own, and stays where it is.
struct MemoryImage {
    explicit MemoryImage(std::vector<uint8_t> contents) : bytes(std::move(contents)) {}
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    // Reads everything the diagnosis reads: the headers, each import, and each imported function
    // looked up in the image's own exports. Returns "" or the first error.
    std::string readAll();

    std::vector<uint8_t> bytes;
    int reads_past_end = 0;
    PeImage image{};
    std::vector<Imported> imported;
    std::vector<Imported> delay_imported;

private:
    std::string readDelayImports();
};

bool readMemory(void* context, uint64_t offset, void* out, size_t size) {
    MemoryImage* file = static_cast<MemoryImage*>(context);
    if (offset > file->bytes.size() || size > file->bytes.size() - offset) {
        ++file->reads_past_end;
        return false;
    }
    if (size > 0) {
        std::memcpy(out, file->bytes.data() + offset, size);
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
    explicit NameImage(const std::string& text)
        : file(std::vector<uint8_t>(text.begin(), text.end())) {
        file.bytes.push_back(0);
        file.image.source = PeSource{readMemory, &file, file.bytes.size()};
        file.image.size_of_headers = static_cast<uint32_t>(file.bytes.size());
        name = PeName{0, static_cast<uint32_t>(text.size())};
    }
    MemoryImage file;
    PeName name;
};

std::string MemoryImage::readAll() {
    PeError error;
    if (!peOpen(PeSource{readMemory, this, bytes.size()}, &image, &error)) {
        return error.text;
    }
    for (uint32_t d = 0;; ++d) {
        PeImportedDll dll;
        PeStep step = peImportedDll(image, d, &dll, &error);
        if (step == PeStep::end)
            return readDelayImports();
        if (step == PeStep::damaged)
            return error.text;
        for (uint32_t f = 0;; ++f) {
            PeImportedFunction function;
            step = peImportedFunction(image, dll, f, &function, &error);
            if (step == PeStep::end)
                break;
            if (step == PeStep::damaged)
                return error.text;
            imported.push_back({nameText(image, dll.name),
                                function.by_ordinal ? "#" + std::to_string(function.ordinal)
                                                    : nameText(image, function.name)});
            PeName forwarder;
            uint32_t compared = 0;
            if (peFindExport(image, image, function, &forwarder, &compared, &error) ==
                PeExportLookup::damaged)
                return error.text;
        }
    }
}

std::string MemoryImage::readDelayImports() {
    PeError error;
    for (uint32_t d = 0;; ++d) {
        PeDelayImportedDll dll;
        PeStep step = peDelayImportedDll(image, d, &dll, &error);
        if (step == PeStep::end)
            return "";
        if (step == PeStep::damaged)
            return error.text;
        for (uint32_t f = 0;; ++f) {
            PeImportedFunction function;
            step = peDelayImportedFunction(image, dll, f, &function, &error);
            if (step == PeStep::end)
                break;
            if (step == PeStep::damaged)
                return error.text;
            delay_imported.push_back({nameText(image, dll.name),
                                      function.by_ordinal ? "#" + std::to_string(function.ordinal)
                                                          : nameText(image, function.name)});
        }
    }
}

PeExportLookup findByName(const PeImage& image, const std::string& name, uint16_t hint = 0,
                          std::string* forwarder_text = nullptr) {
    const NameImage wanted(name);
    PeImportedFunction function{};
    function.name = wanted.name;
    function.hint = hint;
    PeError error;
    PeName forwarder{0, 0};
    uint32_t compared = 0;
    const PeExportLookup lookup =
        peFindExport(image, wanted.file.image, function, &forwarder, &compared, &error);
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
    MemoryImage file(pe_builder::minimalImage());
    ASSERT_EQ(file.readAll(), "");
    EXPECT_EQ(file.image.machine, kPeMachineX64);
    EXPECT_TRUE(file.image.is_64_bit);
    ASSERT_EQ(file.imported.size(), 2u);
    EXPECT_EQ(file.imported[0].dll, "vendor_core.dll");
    EXPECT_EQ(file.imported[0].function, "vendor_init");
    EXPECT_EQ(file.imported[1].function, "#7");
    EXPECT_EQ(file.reads_past_end, 0);
}

// Both forms of a delay-import descriptor give the same DLL and functions.
TEST(PeImage, ReadsDelayImportsInBothForms) {
    for (auto bytes : {pe_builder::minimalImage(), pe_builder::oldFormDelayImage()}) {
        MemoryImage file(bytes);
        ASSERT_EQ(file.readAll(), "");
        ASSERT_EQ(file.delay_imported.size(), 2u);
        EXPECT_EQ(file.delay_imported[0].dll, "codec.dll");
        EXPECT_EQ(file.delay_imported[0].function, "codec_open");
        EXPECT_EQ(file.delay_imported[1].function, "#5");
    }
}

struct ExportCase {
    const char* name;  // null: look up `ordinal`
    uint16_t hint_or_ordinal;
    PeExportLookup expected;
};

class PeExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(PeExportTest, FindsAsWindowsDoes) {
    MemoryImage file(pe_builder::minimalImage());
    ASSERT_EQ(file.readAll(), "");
    const ExportCase& c = GetParam();
    EXPECT_EQ(c.name != nullptr ? findByName(file.image, c.name, c.hint_or_ordinal)
                                : findByOrdinal(file.image, c.hint_or_ordinal),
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
    MemoryImage file(pe_builder::minimalImage());
    ASSERT_EQ(file.readAll(), "");
    std::string forwarder;
    EXPECT_EQ(findByName(file.image, "Forwarded", 0, &forwarder), PeExportLookup::forwarded);
    EXPECT_EQ(forwarder, "other.Func");
}

// A function table at the top of the 4 GB: entry 1 must not wrap round to the headers (whose
// MZ would read as an address).
TEST(PeImage, TableAtTheTopDoesNotWrap) {
    std::vector<uint8_t> bytes = pe_builder::minimalImage();
    pe_builder::put32(bytes, pe_builder::fileOffsetOf(pe_builder::kExportRva + 28), 0xfffffffcu);
    MemoryImage file(bytes);
    ASSERT_EQ(file.readAll(),
              "the export directory's function table (RVA 0xfffffffc) runs past the 4 GB an image "
              "can span");
    EXPECT_EQ(findByOrdinal(file.image, 1), PeExportLookup::damaged);
    EXPECT_EQ(findByOrdinal(file.image, 2), PeExportLookup::damaged);
    EXPECT_EQ(findByName(file.image, "Beta", 1), PeExportLookup::damaged);
}

// C++ names run to kilobytes: read and compared whole, a piece at a time.
TEST(PeImage, NamesOfAnyLength) {
    const std::string long_name = "?" + std::string(998, 'x');  // 999 bytes and its NUL
    std::string other = long_name;
    other.back() = 'y';
    const std::string dll_name = std::string(600, 'd') + ".dll";
    MemoryImage file(pe_builder::buildDll("long.dll", {{dll_name, {long_name}}},
                                          {{long_name, ""}, {other + "z", ""}}));
    ASSERT_EQ(file.readAll(), "");
    ASSERT_EQ(file.imported.size(), 1u);
    EXPECT_EQ(file.imported[0].dll, dll_name);
    EXPECT_EQ(file.imported[0].function, long_name);
    EXPECT_EQ(findByName(file.image, long_name), PeExportLookup::present);
    EXPECT_EQ(findByName(file.image, other), PeExportLookup::absent);
    EXPECT_EQ(findByName(file.image, long_name + "x"), PeExportLookup::absent);
    EXPECT_EQ(findByName(file.image, long_name.substr(0, 500)), PeExportLookup::absent);
}

// A damaged export directory fails only what reads it, as Windows' loader meets it only when it
// looks a function up: the image opens, its imports read, and each lookup and listing of names
// gives the directory's one error.
TEST(PeImage, DamagedExportDirectoryFailsOnlyItsReaders) {
    std::vector<uint8_t> bytes = pe_builder::minimalImage();
    pe_builder::put32(bytes, pe_builder::fileOffsetOf(pe_builder::kExportRva + 32), 0xfffffff0u);
    MemoryImage file(bytes);
    PeError error;
    ASSERT_TRUE(peOpen(PeSource{readMemory, &file, file.bytes.size()}, &file.image, &error));
    PeImportedDll dll;
    EXPECT_EQ(peImportedDll(file.image, 0, &dll, &error), PeStep::item);
    PeName name;
    ASSERT_EQ(peExportedName(file.image, 0, &name, &error), PeStep::damaged);
    EXPECT_STREQ(error.text,
                 "the export directory's name table (RVA 0xfffffff0) lies in no section");
    EXPECT_EQ(findByName(file.image, "Alpha"), PeExportLookup::damaged);
    EXPECT_EQ(findByOrdinal(file.image, 1), PeExportLookup::damaged);
}

// The export name table lists every name, in its sorted order, then ends.
TEST(PeImage, ListsExportedNames) {
    MemoryImage file(pe_builder::minimalImage());
    ASSERT_EQ(file.readAll(), "");
    std::vector<std::string> names;
    PeError error;
    PeName name;
    uint32_t index = 0;
    for (; peExportedName(file.image, index, &name, &error) == PeStep::item; ++index)
        names.push_back(nameText(file.image, name));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Forwarded"}));
    EXPECT_EQ(peExportedName(file.image, index, &name, &error), PeStep::end);
}

TEST(PeImage, TextFileIsNoPeImage) {
    const std::string text = "this is a text file, not a library\n";
    MemoryImage file(std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(file.readAll(), "no MZ signature at its start");
}

// Each damaged image of pe_builder's table: the error it must give, and never a read past its
// end.
class PeDamageTest : public ::testing::TestWithParam<pe_builder::DamagedImage> {};

TEST_P(PeDamageTest, IsReportedWithoutReadingPastTheEnd) {
    MemoryImage file(GetParam().bytes);
    EXPECT_EQ(file.readAll(), GetParam().error);
    EXPECT_EQ(file.reads_past_end, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeDamageTest, ::testing::ValuesIn(pe_builder::damagedImages()),
                         [](const ::testing::TestParamInfo<pe_builder::DamagedImage>& info) {
                             return std::string(info.param.name);
                         });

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
    MemoryImage file(readFixture("x64/ThermalSDK.dll"));
    ASSERT_FALSE(file.bytes.empty());
    ASSERT_EQ(file.readAll(), "");
    EXPECT_EQ(file.image.machine, kPeMachineX64);
    std::vector<std::string> pairs;
    for (const Imported& i : file.imported) {
        if (i.dll == "vendor_core.dll" || i.dll == "camera_io.dll") {
            pairs.push_back(i.dll + " " + i.function);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"camera_io.dll camera_open",
                                               "vendor_core.dll vendor_init"}));
    EXPECT_EQ(findByName(file.image, "Start"), PeExportLookup::present);
    EXPECT_EQ(findByName(file.image, "SetNewIRFrameDelegate"), PeExportLookup::present);
    EXPECT_EQ(findByName(file.image, "Stop"), PeExportLookup::absent);
}

// Both open at once, then looked up in turn: each image reads its own file.
TEST_F(PeFixtureTest, OldCoreLacksWhatTheNewOneHas) {
    MemoryImage current(readFixture("x64/vendor_core.dll"));
    MemoryImage old(readFixture("old_core/vendor_core.dll"));
    ASSERT_EQ(current.readAll(), "");
    ASSERT_EQ(old.readAll(), "");
    EXPECT_EQ(findByName(current.image, "vendor_init"), PeExportLookup::present);
    EXPECT_EQ(findByName(current.image, "vendor_version"), PeExportLookup::present);
    EXPECT_EQ(findByName(old.image, "vendor_init"), PeExportLookup::absent);
    EXPECT_EQ(findByName(old.image, "vendor_version"), PeExportLookup::present);
}

TEST_F(PeFixtureTest, ThirtyTwoBitLibraryIsX86) {
    MemoryImage file(readFixture("x86/ThermalSDK.dll"));
    ASSERT_EQ(file.readAll(), "");
    EXPECT_EQ(file.image.machine, kPeMachineX86);
    EXPECT_FALSE(file.image.is_64_bit);
    EXPECT_STREQ(peMachineName(file.image.machine), "32-bit x86");
    EXPECT_EQ(findByName(file.image, "Start"), PeExportLookup::present);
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
