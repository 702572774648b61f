// The load diagnosis's walk through a fake loader (fake_loader.cpp), on any platform: DLLs built
// here (pe_builder) and by mingw-w64 (fixtures/), in folders of a temporary directory. Each row
// of the table lays out a scenario and names the lines the diagnosis must say, in order, and
// words it must never say. What the walk does is bounded by counts (files opened, names
// compared), not by time.
#include "diagnosis/load_diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture_output.h"
#include "diagnosis/diagnosis_words.h"
#include "fake_loader.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;

const std::vector<pe_builder::Export> kLibraryExports =
    pe_builder::exportsOf({"Start", "SetNewIRFrameDelegate"});

// The folders of a scenario, in a temporary directory of its own.
struct Scene {
    fs::path root;
    std::string program;
    std::string system;
    std::string windows;

    void write(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) const {
        fs::create_directories(folder);
        std::ofstream out(fs::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    // The library beside the harness, importing `imports`.
    void library(const std::vector<pe_builder::Import>& imports) const {
        write(program, "ThermalSDK.dll",
              pe_builder::buildDll("ThermalSDK.dll", imports, kLibraryExports));
    }
    void dll(const std::string& folder, const std::string& name,
             const std::vector<pe_builder::Import>& imports,
             const std::vector<std::string>& exports) const {
        write(folder, name, pe_builder::buildDll(name, imports, pe_builder::exportsOf(exports)));
    }
    void copyFixture(const char* relative_path, const std::string& name) const {
        fs::copy_file(fs::path(THERMAL_LIBRARY_FIXTURES_DIR) / relative_path,
                      fs::path(program) / name, fs::copy_options::overwrite_existing);
    }
    std::string inProgram(const std::string& name) const {
        return (fs::path(program) / name).string();
    }
    std::string folder(const std::string& name) const {
        return (root / name).string();
    }
    // "not found in" and the folders searched, for a name that fits every folder.
    std::string notFoundIn() const {
        return ": not found in " + program + "; C:\\SDK; " + system + "; " + windows;
    }
    void onPath(const std::string& folder) const {
        g_fake_folders.push_back({LibraryFolderKind::path, folder});
    }
};

std::string said(uint32_t error_code = 126) {
    beginCapture(2);
    diagnoseLoadFailure("ThermalSDK.dll", "C:\\SDK", error_code);
    return endCapture();
}

// A scenario: what it lays out, the lines said (each whole, in this order), the words never said.
struct WalkRow {
    const char* name;
    bool needs_fixtures;
    std::function<void(const Scene&)> lay_out;
    std::function<std::vector<std::string>(const Scene&)> lines;
    std::vector<std::string> never;
    uint32_t error_code = 126;
    // The whole of what is said, when the row gives it.
    std::function<std::string(const Scene&)> whole = nullptr;
    std::function<void(const LoadDiagnosisWork&)> work = nullptr;
    // Words said somewhere, when the row gives them.
    std::vector<std::string> somewhere = {};
};

void PrintTo(const WalkRow& row, std::ostream* out) {
    *out << row.name;
}

class WalkTest : public ::testing::TestWithParam<WalkRow> {
protected:
    Scene scene_;

    void SetUp() override {
        if (GetParam().needs_fixtures && !THERMAL_PE_FIXTURES_BUILT)
            GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
        scene_.root =
            fs::temp_directory_path() /
            ("thermal_walk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + GetParam().name);
        fs::remove_all(scene_.root);
        scene_.program = scene_.folder("program");
        scene_.system = scene_.folder("system");
        scene_.windows = scene_.folder("windows");
        fs::create_directories(scene_.program);
        fs::create_directories(scene_.system);
        resetFakeLoader();
        g_fake_folders = {{LibraryFolderKind::program, scene_.program},
                          {LibraryFolderKind::sdk, ""},
                          {LibraryFolderKind::system, scene_.system},
                          {LibraryFolderKind::windows, scene_.windows}};
        g_fake_builtin_dlls = {"kernel32.dll", "msvcrt.dll"};
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(scene_.root, error);
    }
};

TEST_P(WalkTest, SaysWhatIsWrong) {
    const WalkRow& row = GetParam();
    row.lay_out(scene_);
    const std::string text = said(row.error_code);
    if (row.whole) {
        EXPECT_EQ(text, row.whole(scene_));
    }
    size_t at = 0;
    for (const std::string& line : row.lines(scene_)) {
        const size_t found = ("\n" + text).find("\n" + line + "\n", at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                            << text.substr(0, 4000);
        at = found == std::string::npos ? at : found + 1;
    }
    for (const std::string& word : row.somewhere) {
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text.substr(0, 4000);
    }
    for (const std::string& word : row.never) {
        EXPECT_EQ(text.find(word), std::string::npos) << word << "\n" << text.substr(0, 4000);
    }
    if (row.work) {
        row.work(lastLoadDiagnosisWork());
    }
}

// 16 vendor DLLs, each naming 50 of the system's DLLs and the next vendor DLL; the last one needs
// a DLL that is missing.
void layOutManyDllSdk(const Scene& scene) {
    std::vector<std::string> system_dlls;
    for (int i = 0; i < 50; ++i) {
        system_dlls.push_back("win" + std::to_string(i) + ".dll");
        scene.dll(scene.system, system_dlls.back(), {}, {"WinFunction"});
    }
    for (int v = 0; v < 16; ++v) {
        const std::string name = v == 0 ? "ThermalSDK.dll" : "vendor" + std::to_string(v) + ".dll";
        std::vector<pe_builder::Import> imports;
        for (const std::string& system_dll : system_dlls)
            imports.push_back({system_dll, {"WinFunction"}});
        imports.push_back({v < 15 ? "vendor" + std::to_string(v + 1) + ".dll" : "deep_missing.dll",
                           {"VendorFunction"}});
        if (v == 0)
            scene.library(imports);
        else
            scene.dll(scene.program, name, imports, {"VendorFunction"});
    }
}

// kernel32.dll as a file of the system folder, not a name the loader supplies.
void kernel32AsAFile(const Scene& scene) {
    g_fake_builtin_dlls.clear();
    scene.write(scene.system, "kernel32.dll",
                pe_builder::buildDll("KERNEL32.dll", {},
                                     pe_builder::exportsOf(pe_builder::kernel32Functions())));
}

// A folder whose path with any DLL name is longer than Windows' loader takes (259 characters).
std::string tooLongFolder(const Scene& scene) {
    return scene.folder(std::string(120, 'p') + "/" + std::string(120, 'q'));
}

const std::string kCppName = "?Open@" + std::string(990, 'q') + "@@";

const WalkRow kWalkRows[] = {
    {"FixtureChainNamesTheHelperOfAHelper",
     true,
     [](const Scene& s) {
         s.copyFixture("x64/ThermalSDK.dll", "ThermalSDK.dll");
         s.copyFixture("x64/vendor_core.dll", "vendor_core.dll");
         s.copyFixture("x64/camera_io.dll", "camera_io.dll");
     },
     [](const Scene& s) {
         return std::vector<std::string>{"ThermalSDK.dll needs " + s.inProgram("vendor_core.dll") +
                                             ", which needs imaging.dll" + s.notFoundIn(),
                                         "put imaging.dll beside ThermalSDK.dll"};
     },
     {"lacks"}},
    {"FixtureOldCoreLacksAFunction",
     true,
     [](const Scene& s) {
         s.copyFixture("x64/ThermalSDK.dll", "ThermalSDK.dll");
         s.copyFixture("old_core/vendor_core.dll", "vendor_core.dll");
         s.copyFixture("x64/camera_io.dll", "camera_io.dll");
     },
     [](const Scene& s) {
         return std::vector<std::string>{s.inProgram("vendor_core.dll") +
                                         " lacks the function vendor_init, which ThermalSDK.dll "
                                         "imports"};
     },
     {"not found"}},
    // A C++ name of 1,000 bytes, exported: present, never "damaged".
    {"NameOfAThousandBytesExported",
     false,
     [](const Scene& s) {
         s.library({{"vendor_cpp.dll", {kCppName, "vendor_short"}}});
         s.dll(s.program, "vendor_cpp.dll", {}, {kCppName, "vendor_short"});
     },
     [](const Scene&) {
         return std::vector<std::string>{
             "found no DLL or function missing for ThermalSDK.dll; could not tell why it failed "
             "to load (error 126)"};
     },
     {"valid", "lacks"}},
    // ... and when a name differing in its 500th byte is exported instead, told whole.
    {"NameOfAThousandBytesAbsent",
     false,
     [](const Scene& s) {
         std::string near = kCppName;
         near[500] = 'r';
         s.library({{"vendor_cpp.dll", {kCppName, "vendor_short"}}});
         s.dll(s.program, "vendor_cpp.dll", {}, {near, "vendor_short"});
     },
     [](const Scene& s) {
         return std::vector<std::string>{s.inProgram("vendor_cpp.dll") + " lacks the function " +
                                         kCppName + ", which ThermalSDK.dll imports"};
     },
     {"valid"}},
    {"ManyDllSdkStillNamesTheMissingOne",
     false,
     layOutManyDllSdk,
     [](const Scene& s) {
         std::string chain = "ThermalSDK.dll";
         for (int v = 1; v < 16; ++v)
             chain += (v == 1 ? " needs " : ", which needs ") +
                      s.inProgram("vendor" + std::to_string(v) + ".dll");
         return std::vector<std::string>{chain + ", which needs deep_missing.dll" + s.notFoundIn(),
                                         "put deep_missing.dll beside ThermalSDK.dll"};
     },
     {"stopped", "lacks"},
     126,
     nullptr,
     // Each of the 16 importers opened twice, each of its 51 DLLs once.
     [](const LoadDiagnosisWork& work) { EXPECT_LE(work.files_opened, 2u * 16 + 16 * 51 + 1); }},
    // The library's own imports come first: a missing DLL it names directly is told even when
    // the DLLs beside it need more than any limit allows.
    {"DirectImportsBeforeDeeperOnes",
     false,
     [](const Scene& s) {
         std::vector<pe_builder::Import> imports;
         for (int v = 0; v < 300; ++v) {
             const std::string name = "wide" + std::to_string(v) + ".dll";
             imports.push_back({name, {"F"}});
             s.dll(s.program, name, {{"deeper" + std::to_string(v) + ".dll", {"F"}}}, {"F"});
         }
         imports.push_back({"direct_missing.dll", {"F"}});
         s.library(imports);
     },
     [](const Scene& s) {
         return std::vector<std::string>{"ThermalSDK.dll needs direct_missing.dll" + s.notFoundIn(),
                                         "ThermalSDK.dll needs " + s.inProgram("wide0.dll") +
                                             ", which needs deeper0.dll" + s.notFoundIn()};
     },
     {}},
    // 4,094 descriptors naming kernel32.dll, then a missing DLL: one (importer, DLL) pair,
    // checked once; the work bounded by counts.
    {"ManyDescriptorsNamingOneDllAreCheckedOnce",
     false,
     [](const Scene& s) {
         kernel32AsAFile(s);
         s.write(s.program, "ThermalSDK.dll",
                 pe_builder::manyDescriptorDll(
                     4094, "kernel32.dll", pe_builder::kernel32Functions(), "absent_helper.dll"));
     },
     [](const Scene& s) {
         return std::vector<std::string>{"ThermalSDK.dll needs absent_helper.dll" + s.notFoundIn()};
     },
     {},
     126,
     nullptr,
     [](const LoadDiagnosisWork& work) {
         EXPECT_LE(work.files_opened, 4u);  // the library twice, kernel32.dll once, the first look
         EXPECT_EQ(work.descriptors_read, 4096u);
         // 40 functions, each at most a hint and a binary search of 40 names.
         EXPECT_LE(work.names_compared, 40u * 7);
         EXPECT_LE(g_fake_locations, 8);
     }},
    // 100 vendor DLLs, each importing all of the others and 40 functions from kernel32.dll:
    // 10,000 pairs. The walk stops within its budget.
    {"WorkIsBoundedWhateverTheFilesClaim",
     false,
     [](const Scene& s) {
         kernel32AsAFile(s);
         const std::vector<std::string> functions = pe_builder::kernel32Functions();
         for (int v = 0; v < 100; ++v) {
             const std::string name = v == 0 ? "ThermalSDK.dll" : "v" + std::to_string(v) + ".dll";
             std::vector<pe_builder::Import> imports{{"kernel32.dll", functions}};
             for (int w = 1; w < 100; ++w)
                 imports.push_back({"v" + std::to_string(w) + ".dll", {"F"}});
             s.dll(s.program, name, imports, {"F", "Start"});
         }
     },
     [](const Scene&) {
         return std::vector<std::string>{
             "more than 8192 DLLs imported from; stopped recording them"};
     },
     {},
     126,
     nullptr,
     [](const LoadDiagnosisWork& work) {
         EXPECT_LE(work.files_opened, 4096u + 1);
         EXPECT_LE(work.names_compared, 1048576u + 64);
     },
     {"\nstopped checking: "}},
    {"ForwarderToAMissingDll",
     false,
     [](const Scene& s) {
         s.library({{"vendor_fwd.dll", {"Moved", "Kept"}}});
         s.write(s.program, "vendor_fwd.dll",
                 pe_builder::buildDll("vendor_fwd.dll", {},
                                      {{"Moved", "vendor_new.Moved"}, {"Kept", ""}}));
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             s.inProgram("vendor_fwd.dll") +
                 " forwards the function Moved, which ThermalSDK.dll imports, to vendor_new.dll" +
                 s.notFoundIn(),
             "put vendor_new.dll beside ThermalSDK.dll"};
     },
     {}},
    {"ForwarderToADllThatIsThere",
     false,
     [](const Scene& s) {
         s.library({{"vendor_fwd.dll", {"Moved", "Kept"}}});
         s.write(s.program, "vendor_fwd.dll",
                 pe_builder::buildDll("vendor_fwd.dll", {},
                                      {{"Moved", "vendor_new.Moved"}, {"Kept", ""}}));
         s.dll(s.program, "vendor_new.dll", {}, {"Moved"});
     },
     [](const Scene&) {
         return std::vector<std::string>{
             "found no DLL or function missing for ThermalSDK.dll; could not tell why it failed "
             "to load (error 126)"};
     },
     {}},
    // Found: where, then the cause; the folders searched are no news then.
    {"FoundLibraryIsNamedByItsPathThenTheCause",
     false,
     [](const Scene& s) {
         s.library({{"gone.dll", {"F"}}});
     },
     [](const Scene&) { return std::vector<std::string>{}; },
     {},
     126,
     [](const Scene& s) {
         return "load error 126: the system's text for 126\nfound ThermalSDK.dll at " +
                s.inProgram("ThermalSDK.dll") + "\nThermalSDK.dll needs gone.dll" + s.notFoundIn() +
                "\nput gone.dll beside ThermalSDK.dll\n";
     }},
    // Not found: each folder once, in order, with every place in the order it comes from.
    {"MissingLibraryListsEachFolderOnce",
     false,
     [](const Scene& s) {
         s.onPath(s.system);
         s.onPath(s.folder("tools"));
         s.onPath(s.windows);
         s.onPath(s.folder("tools"));
     },
     [](const Scene&) { return std::vector<std::string>{}; },
     {},
     126,
     [](const Scene& s) {
         return "load error 126: the system's text for 126\n"
                "ThermalSDK.dll is in none of the folders searched, in order:\n"
                "the harness's folder " +
                s.program + "\nthe SDK folder C:\\SDK\nthe system folder " + s.system +
                ", also on PATH\nthe Windows folder " + s.windows +
                ", also on PATH\nthe PATH folder " + s.folder("tools") +
                "\nput the harness beside the SDK's ThermalSDK.dll, or that file in one of these "
                "folders, and run again\n";
     }},
    // Every folder examined, however many; one within the loader's reach searched whatever its
    // length.
    {"EveryFolderOfALongPathIsSearched",
     false,
     [](const Scene& s) {
         for (int i = 0; i < 100; ++i)
             s.onPath(s.folder("path" + std::to_string(i)));
         const std::string long_folder = s.folder(
             std::string(40, 'p') + "/" + std::string(40, 'q') + "/" + std::string(40, 'r'));
         s.onPath(long_folder);
         s.library({{"late.dll", {"F"}}});
         s.dll(long_folder, "late.dll", {}, {});
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             (fs::path(s.folder(std::string(40, 'p') + "/" + std::string(40, 'q') + "/" +
                                std::string(40, 'r'))) /
              "late.dll")
                 .string() +
             " lacks the function F, which ThermalSDK.dll imports"};
     },
     {"not searched"}},
    {"EveryFolderIsListed",
     false,
     [](const Scene& s) {
         for (int i = 0; i < 100; ++i)
             s.onPath(s.folder("path" + std::to_string(i)));
     },
     [](const Scene& s) {
         return std::vector<std::string>{"the PATH folder " + s.folder("path0"),
                                         "the PATH folder " + s.folder("path99")};
     },
     {"not searched"}},
    // A PATH folder too long for the loader: never silently left out. In the library's list it
    // stands in its place; before a missing DLL's line, it is named; a DLL in it is not taken.
    {"PathFolderBeyondTheLoadersReachIsNamed",
     false,
     [](const Scene& s) {
         s.onPath(tooLongFolder(s));
         s.onPath(s.folder("tools"));
     },
     [](const Scene& s) {
         const std::string path = (fs::path(tooLongFolder(s)) / "ThermalSDK.dll").string();
         return std::vector<std::string>{
             "the Windows folder " + s.windows,
             "the PATH folder " + tooLongFolder(s) +
                 " is not searched for ThermalSDK.dll: its path there would be " +
                 std::to_string(path.size()) +
                 " characters, more than the 259 Windows' loader "
                 "takes",
             "the PATH folder " + s.folder("tools")};
     },
     {}},
    {"DllInAFolderBeyondTheLoadersReachIsMissing",
     false,
     [](const Scene& s) {
         s.onPath(tooLongFolder(s));
         s.library({{"far.dll", {"F"}}});
         s.dll(tooLongFolder(s), "far.dll", {}, {"F"});
     },
     [](const Scene& s) {
         const std::string path = (fs::path(tooLongFolder(s)) / "far.dll").string();
         return std::vector<std::string>{
             "the PATH folder " + tooLongFolder(s) +
                 " is not searched for far.dll: its path there would be " +
                 std::to_string(path.size()) +
                 " characters, more than the 259 Windows' loader takes",
             "ThermalSDK.dll needs far.dll" + s.notFoundIn(), "put far.dll beside ThermalSDK.dll"};
     },
     {"lacks"}},
    // A PATH entry too long to be held at all: named by its number.
    {"PathEntryTooLongToHoldIsNamedByNumber",
     false,
     [](const Scene& s) {
         s.onPath(s.folder("tools"));
         s.onPath(s.folder(std::string(200, 'x') + "/" + std::string(200, 'y') + "/" +
                           std::string(200, 'z') + "/" + std::string(200, 'w')));
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             "the PATH folder " + s.folder("tools"),
             "PATH entry 2 is not searched: it is longer than the 259 characters Windows' loader "
             "takes, or no valid UTF-16"};
     },
     {}},
    // The simulated camera beside the harness, when the library is nowhere: how to try it.
    {"SimulatedCameraBesideTheHarness",
     false,
     [](const Scene& s) {
         s.write((fs::path(s.program) / "simulated_camera").string(), "ThermalSDK.dll",
                 pe_builder::buildDll("ThermalSDK.dll", {}, kLibraryExports));
     },
     [](const Scene& s) {
         const std::string folder = (fs::path(s.program) / "simulated_camera").string();
         return std::vector<std::string>{
             "the Windows folder " + s.windows,
             (fs::path(folder) / "ThermalSDK.dll").string() +
                 " is the simulated camera that comes with the harness: to try the harness on "
                 "it, copy that file beside the harness, or copy the harness into " +
                 folder + " and run it from there"};
     },
     {}},
    {"FileNamedLikeTheSimulatedCameraFolderIsNone",
     false,
     [](const Scene& s) {
         s.write(s.program, "simulated_camera", {1, 2, 3});
     },
     [](const Scene&) { return std::vector<std::string>{}; },
     {"simulated camera"}},
    // What to do after a damaged helper.
    {"DamagedHelper",
     false,
     [](const Scene& s) {
         s.library({{"broken.dll", {"F"}}});
         s.write(s.program, "broken.dll", {'M', 'Z', 0, 0});
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             "ThermalSDK.dll needs " + s.inProgram("broken.dll") +
                 ", which is not a valid PE image: shorter than a DOS header (4 bytes)",
             "copy or unpack it again: a copy cut short or changed on the way is no valid DLL"};
     },
     {}},
    {"DamagedLibrary",
     false,
     [](const Scene& s) {
         s.write(s.program, "ThermalSDK.dll", {'t', 'e', 'x', 't'});
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             s.inProgram("ThermalSDK.dll") + ": not a valid PE image: no MZ signature at its start",
             "copy or unpack it again: a copy cut short or changed on the way is no valid DLL"};
     },
     {"needs"}},
    {"NothingMissingWithAnErrorInWords",
     false,
     [](const Scene& s) { s.library({}); },
     [](const Scene&) {
         return std::vector<std::string>{
             "load error 1114: the system's text for 1114",
             "load error 1114: the DLL's initialisation routine (DllMain) failed: its own "
             "start-up check refused, such as a driver it needs that is not installed or a "
             "licence it cannot find; the vendor's documentation or log tells which",
             "found no DLL or function missing for ThermalSDK.dll: the cause is the one load "
             "error 1114 names"};
     },
     {},
     1114},
    {"NothingMissingWithAnErrorNotInWords",
     false,
     [](const Scene& s) { s.library({}); },
     [](const Scene&) {
         return std::vector<std::string>{
             "found no DLL or function missing for ThermalSDK.dll; could not tell why it failed "
             "to load (error 998)"};
     },
     {},
     998},
    // An API set is asked of the loader like any DLL: on a Windows without the Universal C
    // runtime the loader knows no api-ms-win-crt-* name.
    {"MissingUniversalCRuntimeIsNamed",
     false,
     [](const Scene& s) {
         s.library({{"api-ms-win-crt-runtime-l1-1-0.dll", {"_errno"}},
                    {"API-MS-WIN-CORE-SYNCH-L1-2-0.dll", {"Sleep"}}});
     },
     [](const Scene&) {
         return std::vector<std::string>{
             "ThermalSDK.dll needs api-ms-win-crt-runtime-l1-1-0.dll: Windows has no such API "
             "set, so the Universal C runtime (ucrtbase.dll) is missing: Windows 10 and later "
             "include it; on older Windows install it with the Visual C++ Redistributable for "
             "2015 or later (or the update KB2999226)",
             "ThermalSDK.dll needs API-MS-WIN-CORE-SYNCH-L1-2-0.dll: Windows has no such API "
             "set: the DLL is made for a newer Windows"};
     },
     {"put "}},
    // Where the loader resolves them, nothing is missing, and their functions are Windows'.
    {"ApiSetsTheLoaderResolves",
     false,
     [](const Scene& s) {
         g_fake_builtin_dlls.push_back("api-ms-win-crt-runtime-l1-1-0.dll");
         g_fake_builtin_dlls.push_back("api-ms-win-core-synch-l1-2-0.dll");
         s.library({{"api-ms-win-crt-runtime-l1-1-0.dll", {"_errno"}},
                    {"API-MS-WIN-CORE-SYNCH-L1-2-0.dll", {"Sleep"}}});
     },
     [](const Scene&) {
         return std::vector<std::string>{
             "found no DLL or function missing for ThermalSDK.dll; could not tell why it failed "
             "to load (error 126)"};
     },
     {}},
    // An imported DLL's name too long to be a file name.
    {"DllNameLongerThanAnyFileName",
     false,
     [](const Scene& s) {
         s.library({{std::string(300, 'n') + ".dll", {"F"}}});
     },
     [](const Scene&) {
         return std::vector<std::string>{"ThermalSDK.dll needs " + std::string(300, 'n') +
                                         ".dll: not found, a name of 304 bytes, longer than any "
                                         "file name"};
     },
     {}},
    // A helper the SDK keeps one folder down from the library (bin\deps): the advice names it.
    {"MissingHelperOneFolderDown",
     false,
     [](const Scene& s) {
         s.library({{"vendor_core.dll", {"vendor_init"}}});
         s.dll(s.program + "/deps", "vendor_core.dll", {}, {"vendor_init"});
     },
     [](const Scene& s) {
         return std::vector<std::string>{
             "ThermalSDK.dll needs vendor_core.dll" + s.notFoundIn(),
             "put vendor_core.dll beside ThermalSDK.dll: the SDK keeps one in a folder below the "
             "library's, " +
                 (fs::path(s.program) / "deps" / "vendor_core.dll").string() +
                 ", where the loader does not look"};
     },
     {}},
    // Two folders down is not looked into: the plain advice.
    {"MissingHelperTwoFoldersDown",
     false,
     [](const Scene& s) {
         s.library({{"vendor_core.dll", {"vendor_init"}}});
         s.dll(s.program + "/deps/more", "vendor_core.dll", {}, {"vendor_init"});
     },
     [](const Scene& s) {
         return std::vector<std::string>{"ThermalSDK.dll needs vendor_core.dll" + s.notFoundIn(),
                                         "put vendor_core.dll beside ThermalSDK.dll"};
     },
     {"keeps one"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, WalkTest, ::testing::ValuesIn(kWalkRows),
                         [](const ::testing::TestParamInfo<WalkRow>& info) {
                             return std::string(info.param.name);
                         });

// A ThermalSDK.dll in the current folder is not the one Windows takes once the DLL directory is
// set: said whether or not another one is found, and not when run from the harness's folder.
struct CurrentFolderRow {
    const char* name;
    bool library_beside_harness;
    bool run_from_harness_folder;
    bool told;
};

TEST(CurrentFolder, LibraryThereIsNotSearched) {
    const CurrentFolderRow rows[] = {
        {"library nowhere else", false, false, true},
        {"library beside the harness", true, false, true},
        {"run from the harness's folder", true, true, false},
    };
    const fs::path root = fs::temp_directory_path() / "thermal_walk_current_folder";
    fs::remove_all(root);
    Scene scene{root, (root / "program").string(), (root / "system").string(),
                (root / "windows").string()};
    const std::string current = scene.folder("current");
    scene.write(current, "ThermalSDK.dll",
                pe_builder::buildDll("ThermalSDK.dll", {}, kLibraryExports));
    const std::string note = (fs::path(current) / "ThermalSDK.dll").string() +
                             " is not searched: the current folder is left out of the search once "
                             "the harness sets the SDK folder as the DLL directory; put the "
                             "harness beside ThermalSDK.dll";
    for (const CurrentFolderRow& row : rows) {
        fs::remove_all(scene.program);
        fs::create_directories(scene.program);
        resetFakeLoader();
        g_fake_folders = {{LibraryFolderKind::program, scene.program},
                          {LibraryFolderKind::sdk, ""},
                          {LibraryFolderKind::system, scene.system},
                          {LibraryFolderKind::windows, scene.windows}};
        if (row.library_beside_harness)
            scene.library({});
        g_fake_current_folder = row.run_from_harness_folder ? scene.program : current;
        const std::string text = said();
        EXPECT_EQ(("\n" + text).find("\n" + note + "\n") != std::string::npos, row.told)
            << row.name << "\n"
            << text;
        EXPECT_EQ(text.find("in none of the folders searched") != std::string::npos,
                  !row.library_beside_harness)
            << row.name << "\n"
            << text;
    }
    std::error_code error;
    fs::remove_all(root, error);
}

// The codes the harness has words for, Wine's or not: each says what happened and what to do.
TEST(LoadErrorMeaning, CodesInWords) {
    const struct {
        uint32_t code;
        const char* words;
    } table[] = {
        {4, "too many files open"},  {5, "access denied"},
        {8, "not enough memory"},    {32, "in use"},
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

TEST(DecoratedNames, KindsOfDecoration) {
    const struct {
        const char* exported;
        DecoratedKind kind;  // as a decoration of Start
    } table[] = {
        {"?Start@@YAEXZ", DecoratedKind::cpp},    {"?Start@Camera@@QEAAEXZ", DecoratedKind::cpp},
        {"_Z5Startv", DecoratedKind::cpp},        {"_ZN6vendor5StartEv", DecoratedKind::cpp},
        {"_Start@0", DecoratedKind::stdcall},     {"Start@0", DecoratedKind::stdcall},
        {"_Start@16", DecoratedKind::stdcall},    {"@Start@8", DecoratedKind::fastcall},
        {"Start", DecoratedKind::none},           {"StartEx", DecoratedKind::none},
        {"?StartEx@@YAEXZ", DecoratedKind::none}, {"_Z6Startsv", DecoratedKind::none},
        {"_Z5Stop1v", DecoratedKind::none},       {"_ZN5Start6vendorEv", DecoratedKind::none},
        {"_Start@", DecoratedKind::none},         {"_Start@x", DecoratedKind::none},
        {"Start@0@", DecoratedKind::none},        {"_Z99999999999Start", DecoratedKind::none},
    };
    for (const auto& row : table) {
        EXPECT_EQ(decoratedNameKind(row.exported, std::strlen(row.exported), true, "Start"),
                  row.kind)
            << row.exported;
    }
    // Only the start of a long name read: a C++ name still shows, a stdcall one cannot.
    EXPECT_EQ(decoratedNameKind("?Start@", 7, false, "Start"), DecoratedKind::cpp);
    EXPECT_EQ(decoratedNameKind("_Start@0", 8, false, "Start"), DecoratedKind::none);
}

TEST(DecoratedNames, ExportsOfALoadedLibrary) {
    const fs::path root = fs::temp_directory_path() / "thermal_walk_decorated";
    fs::create_directories(root);
    const std::string long_name = "?Start@" + std::string(2000, 'n') + "@@YAEXZ";
    const std::vector<uint8_t> bytes = pe_builder::buildDll(
        "ThermalSDK.dll", {},
        pe_builder::exportsOf({"?Start@@YAEXZ", "_Z5Startv", "_GetSDKVersion@0",
                               "SetNewIRFrameDelegate", "StartEx", long_name}));
    const std::string path = (root / "ThermalSDK.dll").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const char* absent[] = {"Start", "GetSDKVersion", "Stop"};
    beginCapture(2);
    tellDecoratedExports(path.c_str(), absent, 3);
    const std::string text = endCapture();
    const std::string cpp =
        ", a C++ name (a function declared without extern \"C\") for Start: the harness looks up "
        "plain C names, so the library must export Start under that name\n";
    // In the order of the export name table, which is sorted.
    EXPECT_EQ(text, "the library exports ?Start@@YAEXZ" + cpp + "the library exports " + long_name +
                        cpp +
                        "the library exports _GetSDKVersion@0, a stdcall name (a function "
                        "declared __stdcall) for GetSDKVersion: the harness looks up plain C "
                        "names, so the library must export GetSDKVersion under that name\n"
                        "the library exports _Z5Startv" +
                        cpp);
    std::error_code error;
    fs::remove_all(root, error);
}

}  // namespace
