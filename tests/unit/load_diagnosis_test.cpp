// The load diagnosis's walk through a fake loader (fake_loader.cpp), on any platform: DLLs built
// here (pe_builder) and by mingw-w64 (fixtures/), in folders of a temporary directory. What the
// walk does is bounded by counts (files opened, names compared), not by time.
#include "diagnosis/load_diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_output.h"
#include "fake_loader.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
protected:
    fs::path root_;
    std::string program_;
    std::string system_;

    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("thermal_walk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        program_ = (root_ / "program").string();
        system_ = (root_ / "system").string();
        fs::create_directories(program_);
        fs::create_directories(system_);
        resetFakeLoader();
        g_fake_folders = {{LibraryFolderKind::program, program_},
                          {LibraryFolderKind::sdk, ""},
                          {LibraryFolderKind::system, system_},
                          {LibraryFolderKind::windows, (root_ / "windows").string()}};
        g_fake_builtin_dlls = {"kernel32.dll", "msvcrt.dll"};
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    void write(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
        std::ofstream out(fs::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    void copyFixture(const char* relative_path, const std::string& name) {
        fs::copy_file(fs::path(THERMAL_LIBRARY_FIXTURES_DIR) / relative_path,
                      fs::path(program_) / name, fs::copy_options::overwrite_existing);
    }
    std::string diagnose(const char* sdk_folder = "C:\\SDK") {
        beginCapture(2);
        diagnoseLoadFailure("ThermalSDK.dll", sdk_folder, 126);
        return endCapture();
    }
    // Where a DLL of the program folder is, as the lines name it.
    std::string inProgram(const std::string& name) const {
        return (fs::path(program_) / name).string();
    }
    std::string folderList() const {
        return program_ + "; C:\\SDK; " + system_ + "; " + (root_ / "windows").string();
    }
};

bool has(const std::string& said, const std::string& line) {
    return said.find("\n" + line + "\n") != std::string::npos;
}

const std::vector<pe_builder::Export> kLibraryExports =
    pe_builder::exportsOf({"Start", "SetNewIRFrameDelegate"});

TEST_F(WalkTest, FixtureChainNamesTheHelperOfAHelper) {
    if (!THERMAL_PE_FIXTURES_BUILT)
        GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
    copyFixture("x64/ThermalSDK.dll", "ThermalSDK.dll");
    copyFixture("x64/vendor_core.dll", "vendor_core.dll");
    copyFixture("x64/camera_io.dll", "camera_io.dll");
    const std::string said = diagnose();
    EXPECT_TRUE(has(said, "ThermalSDK.dll needs " + inProgram("vendor_core.dll") +
                              ", which needs imaging.dll: not found in " + folderList()))
        << said;
    EXPECT_EQ(said.find("lacks"), std::string::npos) << said;
}

TEST_F(WalkTest, FixtureOldCoreLacksAFunction) {
    if (!THERMAL_PE_FIXTURES_BUILT)
        GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
    copyFixture("x64/ThermalSDK.dll", "ThermalSDK.dll");
    copyFixture("old_core/vendor_core.dll", "vendor_core.dll");
    copyFixture("x64/camera_io.dll", "camera_io.dll");
    const std::string said = diagnose();
    EXPECT_TRUE(has(said, inProgram("vendor_core.dll") +
                              " lacks the function vendor_init, which ThermalSDK.dll imports"))
        << said;
    EXPECT_EQ(said.find("not found"), std::string::npos) << said;
}

// A C++ name of 1,000 bytes: present when exported, told whole when not; never "damaged".
TEST_F(WalkTest, NamesOfAThousandBytes) {
    const std::string name = "?Open@" + std::string(990, 'q') + "@@";
    std::string near = name;
    near[500] = 'r';
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll", {{"vendor_cpp.dll", {name, "vendor_short"}}},
                               kLibraryExports));
    write(
        program_, "vendor_cpp.dll",
        pe_builder::buildDll("vendor_cpp.dll", {}, pe_builder::exportsOf({name, "vendor_short"})));
    std::string said = diagnose();
    EXPECT_NE(said.find("\nfound no DLL or function missing for ThermalSDK.dll"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("valid"), std::string::npos) << said;

    write(
        program_, "vendor_cpp.dll",
        pe_builder::buildDll("vendor_cpp.dll", {}, pe_builder::exportsOf({near, "vendor_short"})));
    said = diagnose();
    EXPECT_TRUE(has(said, inProgram("vendor_cpp.dll") + " lacks the function " + name +
                              ", which ThermalSDK.dll imports"))
        << said.substr(0, 2000);
    EXPECT_EQ(said.find("valid"), std::string::npos);
}

// An SDK of 16 vendor DLLs, each naming 50 of the system's DLLs and the next vendor DLL; the
// last one needs a DLL that is missing.
TEST_F(WalkTest, ManyDllSdkStillNamesTheMissingOne) {
    std::vector<std::string> system_dlls;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "win" + std::to_string(i) + ".dll";
        system_dlls.push_back(name);
        write(system_, name,
              pe_builder::buildDll(name, {}, pe_builder::exportsOf({"WinFunction"})));
    }
    for (int v = 0; v < 16; ++v) {
        const std::string name = v == 0 ? "ThermalSDK.dll" : "vendor" + std::to_string(v) + ".dll";
        std::vector<pe_builder::Import> imports;
        for (const std::string& system_dll : system_dlls)
            imports.push_back({system_dll, {"WinFunction"}});
        imports.push_back({v < 15 ? "vendor" + std::to_string(v + 1) + ".dll" : "deep_missing.dll",
                           {"VendorFunction"}});
        write(program_, name,
              pe_builder::buildDll(
                  name, imports,
                  v == 0 ? kLibraryExports : pe_builder::exportsOf({"VendorFunction"})));
    }
    const std::string said = diagnose();
    std::string chain = "ThermalSDK.dll";
    for (int v = 1; v < 16; ++v)
        chain += (v == 1 ? " needs " : ", which needs ") +
                 inProgram("vendor" + std::to_string(v) + ".dll");
    EXPECT_TRUE(has(said, chain + ", which needs deep_missing.dll: not found in " + folderList()))
        << said;
    EXPECT_EQ(said.find("stopped"), std::string::npos) << said;
    EXPECT_EQ(said.find("lacks"), std::string::npos) << said;
    // Each of the 16 importers opened twice, each of its 51 DLLs once.
    EXPECT_LE(lastLoadDiagnosisWork().files_opened, 2u * 16 + 16 * 51 + 1);
}

// The library's own imports come first: a missing DLL it names directly is told even when the
// DLLs beside it need more than any limit allows.
TEST_F(WalkTest, DirectImportsBeforeDeeperOnes) {
    std::vector<pe_builder::Import> imports;
    for (int v = 0; v < 300; ++v) {
        const std::string name = "wide" + std::to_string(v) + ".dll";
        imports.push_back({name, {"F"}});
        write(program_, name,
              pe_builder::buildDll(name, {{"deeper" + std::to_string(v) + ".dll", {"F"}}},
                                   pe_builder::exportsOf({"F"})));
    }
    imports.push_back({"direct_missing.dll", {"F"}});
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll", imports, kLibraryExports));
    const std::string said = diagnose();
    EXPECT_TRUE(has(said, "ThermalSDK.dll needs direct_missing.dll: not found in " + folderList()))
        << said.substr(0, 3000);
    EXPECT_LT(said.find("direct_missing.dll"), said.find("deeper0.dll")) << said.substr(0, 3000);
}

// 4,094 descriptors naming kernel32.dll, then a missing DLL: one (importer, DLL) pair, checked
// once; the work bounded by counts.
TEST_F(WalkTest, ManyDescriptorsNamingOneDllAreCheckedOnce) {
    g_fake_builtin_dlls.clear();
    write(system_, "kernel32.dll",
          pe_builder::buildDll("KERNEL32.dll", {},
                               pe_builder::exportsOf(pe_builder::kernel32Functions())));
    write(program_, "ThermalSDK.dll",
          pe_builder::manyDescriptorDll(4094, "kernel32.dll", pe_builder::kernel32Functions(),
                                        "absent_helper.dll"));
    const std::string said = diagnose();
    EXPECT_TRUE(has(said, "ThermalSDK.dll needs absent_helper.dll: not found in " + folderList()))
        << said;
    const LoadDiagnosisWork work = lastLoadDiagnosisWork();
    EXPECT_LE(work.files_opened, 4u);  // the library twice, kernel32.dll once, and the first look
    EXPECT_EQ(work.descriptors_read, 4096u);
    // 40 functions, each at most a hint and a binary search of 40 names.
    EXPECT_LE(work.names_compared, 40u * 7);
    EXPECT_LE(g_fake_locations, 8);
}

// However many descriptors name however many DLLs, the walk stops within its budget.
TEST_F(WalkTest, WorkIsBoundedWhateverTheFilesClaim) {
    g_fake_builtin_dlls.clear();
    write(system_, "kernel32.dll",
          pe_builder::buildDll("KERNEL32.dll", {},
                               pe_builder::exportsOf(pe_builder::kernel32Functions())));
    // 100 vendor DLLs, each importing all of the others and 40 functions from kernel32.dll:
    // 10,000 pairs.
    const std::vector<std::string> functions = pe_builder::kernel32Functions();
    for (int v = 0; v < 100; ++v) {
        const std::string name = v == 0 ? "ThermalSDK.dll" : "v" + std::to_string(v) + ".dll";
        std::vector<pe_builder::Import> imports{{"kernel32.dll", functions}};
        for (int w = 1; w < 100; ++w)
            imports.push_back({"v" + std::to_string(w) + ".dll", {"F"}});
        write(program_, name,
              pe_builder::buildDll(name, imports, pe_builder::exportsOf({"F", "Start"})));
    }
    const std::string said = diagnose();
    const LoadDiagnosisWork work = lastLoadDiagnosisWork();
    EXPECT_LE(work.files_opened, 4096u + 1);
    EXPECT_LE(work.names_compared, 1048576u + 64);
    EXPECT_NE(said.find("\nstopped checking: "), std::string::npos) << said.substr(0, 2000);
}

TEST_F(WalkTest, ForwarderToAMissingDll) {
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll", {{"vendor_fwd.dll", {"Moved", "Kept"}}},
                               kLibraryExports));
    write(
        program_, "vendor_fwd.dll",
        pe_builder::buildDll("vendor_fwd.dll", {}, {{"Moved", "vendor_new.Moved"}, {"Kept", ""}}));
    std::string said = diagnose();
    EXPECT_TRUE(has(said, inProgram("vendor_fwd.dll") +
                              " forwards the function Moved, which ThermalSDK.dll imports, to "
                              "vendor_new.dll: not found in " +
                              folderList()))
        << said;
    write(program_, "vendor_new.dll",
          pe_builder::buildDll("vendor_new.dll", {}, pe_builder::exportsOf({"Moved"})));
    said = diagnose();
    EXPECT_NE(said.find("\nfound no DLL or function missing"), std::string::npos) << said;
}

// Every folder examined, however many and however long.
TEST_F(WalkTest, EveryFolderOfALongPath) {
#ifdef _WIN32
    const size_t part = 40;  // the platform layer's file calls take paths of up to 260 characters
#else
    const size_t part = 200;
#endif
    const std::string long_folder = (root_ / std::string(part, 'p')).string() + "/" +
                                    std::string(part, 'q') + "/" + std::string(part, 'r');
    for (int i = 0; i < 100; ++i)
        g_fake_folders.push_back(
            {LibraryFolderKind::path, (root_ / ("path" + std::to_string(i))).string()});
    g_fake_folders.push_back({LibraryFolderKind::path, long_folder});
    fs::create_directories(long_folder);
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll", {{"late.dll", {"F"}}}, kLibraryExports));
    write(long_folder, "late.dll", pe_builder::buildDll("late.dll", {}, pe_builder::exportsOf({})));
    std::string said = diagnose();
    EXPECT_TRUE(has(said, (fs::path(long_folder) / "late.dll").string() +
                              " lacks the function F, which ThermalSDK.dll imports"))
        << said;
    // Not found: every folder listed, each once.
    fs::remove(fs::path(program_) / "ThermalSDK.dll");
    said = diagnose();
    EXPECT_TRUE(has(said, "the PATH folder " + long_folder)) << said;
    EXPECT_TRUE(has(said, "the PATH folder " + (root_ / "path99").string())) << said;
}

// Found: where, then the cause; the folders searched are no news then.
TEST_F(WalkTest, FoundLibraryIsNamedByItsPathThenTheCause) {
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll", {{"gone.dll", {"F"}}}, kLibraryExports));
    const std::string said = diagnose();
    EXPECT_EQ(said, "load error 126: the system's text for 126\nfound ThermalSDK.dll at " +
                        inProgram("ThermalSDK.dll") +
                        "\nThermalSDK.dll needs gone.dll: not found in " + folderList() + "\n");
}

// Not found: each folder once, in order, with every place in the order it comes from.
TEST_F(WalkTest, MissingLibraryListsEachFolderOnce) {
    const std::string windows = (root_ / "windows").string();
    const std::string tools = (root_ / "tools").string();
    g_fake_folders.push_back({LibraryFolderKind::path, system_});
    g_fake_folders.push_back({LibraryFolderKind::path, tools});
    g_fake_folders.push_back({LibraryFolderKind::path, windows});
    g_fake_folders.push_back({LibraryFolderKind::path, tools});
    const std::string said = diagnose();
    EXPECT_EQ(said,
              "load error 126: the system's text for 126\n"
              "ThermalSDK.dll is in none of the folders searched, in order:\n"
              "the harness's folder " +
                  program_ + "\nthe SDK folder C:\\SDK\nthe system folder " + system_ +
                  ", also on PATH\nthe Windows folder " + windows +
                  ", also on PATH\nthe PATH folder " + tools + "\n");
}

// A ThermalSDK.dll in the current folder is not the one Windows takes once the DLL directory is
// set: said whether or not another one is found.
TEST_F(WalkTest, LibraryInTheCurrentFolderIsNotSearched) {
    const std::string current = (root_ / "current").string();
    fs::create_directories(current);
    write(current, "ThermalSDK.dll", pe_builder::buildDll("ThermalSDK.dll", {}, kLibraryExports));
    g_fake_current_folder = current;
    const std::string note = (fs::path(current) / "ThermalSDK.dll").string() +
                             " is not searched: the current folder is left out of the search once "
                             "the harness sets the SDK folder as the DLL directory; put the "
                             "harness beside ThermalSDK.dll";
    std::string said = diagnose();
    EXPECT_TRUE(has(said, note)) << said;
    EXPECT_NE(said.find("in none of the folders searched"), std::string::npos) << said;

    write(program_, "ThermalSDK.dll", pe_builder::buildDll("ThermalSDK.dll", {}, kLibraryExports));
    said = diagnose();
    EXPECT_TRUE(has(said, "found ThermalSDK.dll at " + inProgram("ThermalSDK.dll"))) << said;
    EXPECT_TRUE(has(said, note)) << said;

    // Run from the harness's own folder: that one is searched, nothing to say.
    g_fake_current_folder = program_;
    said = diagnose();
    EXPECT_EQ(said.find("is not searched"), std::string::npos) << said;
}

// The codes the harness has words for, Wine's or not: each says what happened and what to do.
TEST(LoadErrorMeaning, CodesInWords) {
    const struct {
        uint32_t code;
        const char* words;
    } table[] = {
        {5, "access denied"},        {32, "in use"},
        {577, "digital signature"},  {1114, "initialisation routine (DllMain) failed"},
        {1260, "blocked by policy"}, {1455, "paging file"},
        {4551, "blocked by policy"},
    };
    for (const auto& row : table) {
        const char* meaning = loadErrorMeaning(row.code);
        ASSERT_NE(meaning, nullptr) << row.code;
        EXPECT_NE(std::string(meaning).find(row.words), std::string::npos) << row.code;
    }
    // What the diagnosis explains from the files themselves.
    for (uint32_t code : {126u, 127u, 193u, 0u})
        EXPECT_EQ(loadErrorMeaning(code), nullptr) << code;
}

TEST_F(WalkTest, ErrorInWordsWhenNothingIsMissing) {
    write(program_, "ThermalSDK.dll", pe_builder::buildDll("ThermalSDK.dll", {}, kLibraryExports));
    beginCapture(2);
    diagnoseLoadFailure("ThermalSDK.dll", "C:\\SDK", 1114);
    std::string said = endCapture();
    EXPECT_EQ(said.find("load error 1114: the system's text for 1114\nload error 1114: the DLL's "
                        "initialisation routine (DllMain) failed"),
              0u)
        << said;
    EXPECT_TRUE(has(said,
                    "found no DLL or function missing for ThermalSDK.dll: the cause is the one "
                    "load error 1114 names"))
        << said;
    beginCapture(2);
    diagnoseLoadFailure("ThermalSDK.dll", "C:\\SDK", 998);
    said = endCapture();
    EXPECT_TRUE(has(said,
                    "found no DLL or function missing for ThermalSDK.dll; could not tell why it "
                    "failed to load (error 998)"))
        << said;
}

// An API set is asked of the loader like any DLL: on a Windows without the Universal C runtime
// the loader knows no api-ms-win-crt-* name.
TEST_F(WalkTest, MissingUniversalCRuntimeIsNamed) {
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll("ThermalSDK.dll",
                               {{"api-ms-win-crt-runtime-l1-1-0.dll", {"_errno"}},
                                {"API-MS-WIN-CORE-SYNCH-L1-2-0.dll", {"Sleep"}}},
                               kLibraryExports));
    std::string said = diagnose();
    EXPECT_TRUE(has(said,
                    "ThermalSDK.dll needs api-ms-win-crt-runtime-l1-1-0.dll: Windows has no such "
                    "API set, so the Universal C runtime (ucrtbase.dll) is missing: Windows 10 and "
                    "later include it; on older Windows install it with the Visual C++ "
                    "Redistributable for 2015 or later (or the update KB2999226)"))
        << said;
    EXPECT_TRUE(has(said,
                    "ThermalSDK.dll needs API-MS-WIN-CORE-SYNCH-L1-2-0.dll: Windows has no such "
                    "API set: the DLL is made for a newer Windows"))
        << said;
    // Where the loader resolves them, nothing is missing, and their functions are Windows'.
    g_fake_builtin_dlls.push_back("api-ms-win-crt-runtime-l1-1-0.dll");
    g_fake_builtin_dlls.push_back("api-ms-win-core-synch-l1-2-0.dll");
    said = diagnose();
    EXPECT_NE(said.find("\nfound no DLL or function missing"), std::string::npos) << said;
}

TEST(DecoratedNames, KindsOfDecoration) {
    const struct {
        const char* exported;
        const char* kind;  // the start of it; null: not a decorated Start
    } table[] = {
        {"?Start@@YAEXZ", "a C++ name"},
        {"?Start@Camera@@QEAAEXZ", "a C++ name"},
        {"_Z5Startv", "a C++ name"},
        {"_ZN6vendor5StartEv", "a C++ name"},
        {"_Start@0", "a stdcall name"},
        {"Start@0", "a stdcall name"},
        {"_Start@16", "a stdcall name"},
        {"@Start@8", "a fastcall name"},
        {"Start", nullptr},
        {"StartEx", nullptr},
        {"?StartEx@@YAEXZ", nullptr},
        {"_Z6Startsv", nullptr},
        {"_Z5Stop1v", nullptr},
        {"_ZN5Start6vendorEv", nullptr},
        {"_Start@", nullptr},
        {"_Start@x", nullptr},
        {"Start@0@", nullptr},
        {"_Z99999999999Start", nullptr},
    };
    for (const auto& row : table) {
        const char* kind =
            decoratedNameKind(row.exported, std::strlen(row.exported), true, "Start");
        if (row.kind == nullptr) {
            EXPECT_EQ(kind, nullptr) << row.exported;
        } else {
            ASSERT_NE(kind, nullptr) << row.exported;
            EXPECT_EQ(std::string(kind).rfind(row.kind, 0), 0u) << row.exported << ": " << kind;
        }
    }
    // Only the start of a long name read: a C++ name still shows, a stdcall one cannot.
    EXPECT_NE(decoratedNameKind("?Start@", 7, false, "Start"), nullptr);
    EXPECT_EQ(decoratedNameKind("_Start@0", 8, false, "Start"), nullptr);
}

TEST_F(WalkTest, DecoratedExportsOfALoadedLibrary) {
    const std::string long_name = "?Start@" + std::string(2000, 'n') + "@@YAEXZ";
    write(program_, "ThermalSDK.dll",
          pe_builder::buildDll(
              "ThermalSDK.dll", {},
              pe_builder::exportsOf({"?Start@@YAEXZ", "_Z5Startv", "_GetSDKVersion@0",
                                     "SetNewIRFrameDelegate", "StartEx", long_name})));
    const char* absent[] = {"Start", "GetSDKVersion", "Stop"};
    beginCapture(2);
    tellDecoratedExports(inProgram("ThermalSDK.dll").c_str(), absent, 3);
    const std::string said = endCapture();
    const std::string cpp =
        ", a C++ name (a function declared without extern \"C\") for Start: the harness looks up "
        "plain C names, so the library must export Start under that name\n";
    // In the order of the export name table, which is sorted.
    EXPECT_EQ(said, "the library exports ?Start@@YAEXZ" + cpp + "the library exports " + long_name +
                        cpp +
                        "the library exports _GetSDKVersion@0, a stdcall name (a function "
                        "declared __stdcall) for GetSDKVersion: the harness looks up plain C "
                        "names, so the library must export GetSDKVersion under that name\n"
                        "the library exports _Z5Startv" +
                        cpp);
}

}  // namespace
