// The load diagnosis with Windows' own loader answering where each DLL is (under Wine here), on
// fixture DLLs placed in a folder of their own, one row a case. Wine's loader, unlike Windows',
// loads a library whose helper lacks a function (a stub in its place), so under Wine no load
// fails with 127 and no end-to-end case can show it: the diagnosis is run here as after that
// failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "capture_output.h"
#include "diagnosis/load_diagnosis.h"
#include "platform/library_loader.h"

namespace {

std::string fixture(const std::string& relative_path) {
    std::string path = std::string(THERMAL_LIBRARY_FIXTURES_DIR) + "/" + relative_path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// Windows' loader names files in the letter case it likes: lines are compared without it.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

struct WindowsRow {
    const char* name;
    // Fixture files placed in the folder, each under a name: a ThermalSDK.dll beside the test
    // program would be found first, so the library goes by a name of its own.
    std::vector<std::pair<const char*, const char*>> files;
    const char* library;
    DWORD error_code;
    // Lines said, each whole, in this order; `{folder}` stands for the folder.
    std::vector<std::string> lines;
    std::vector<std::string> never;
};

void PrintTo(const WindowsRow& row, std::ostream* out) {
    *out << row.name;
}

std::string inFolder(std::string line, const std::string& folder) {
    for (size_t at = line.find("{folder}"); at != std::string::npos; at = line.find("{folder}"))
        line.replace(at, 8, folder);
    return line;
}

class WindowsDiagnosisTest : public ::testing::TestWithParam<WindowsRow> {
protected:
    std::string folder_;

    void SetUp() override {
        if (!THERMAL_PE_FIXTURES_BUILT) {
            GTEST_SKIP() << "the fixture DLLs are not built (no mingw-w64 C compilers)";
        }
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        folder_ = std::string(temp) + "thermal_diagnosis_" + std::to_string(GetCurrentProcessId()) +
                  "_" + GetParam().name;
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const auto& file : GetParam().files) {
            DeleteFileA((folder_ + "\\" + file.second).c_str());
        }
        RemoveDirectoryA(folder_.c_str());
    }
};

TEST_P(WindowsDiagnosisTest, SaysWhatIsWrong) {
    const WindowsRow& row = GetParam();
    for (const auto& file : row.files) {
        ASSERT_TRUE(
            CopyFileA(fixture(file.first).c_str(), (folder_ + "\\" + file.second).c_str(), FALSE))
            << fixture(file.first);
    }
    platformSetLibraryDirectory(folder_.c_str());
    beginCapture(2);
    diagnoseLoadFailure(row.library, folder_.c_str(), row.error_code);
    const std::string said = endCapture();
    const std::string text = lower("\n" + said);
    size_t at = 0;
    for (const std::string& line : row.lines) {
        const size_t found = text.find(lower("\n" + inFolder(line, folder_) + "\n"), at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << said;
        at = found == std::string::npos ? at : found + 1;
    }
    for (const std::string& word : row.never) {
        EXPECT_EQ(said.find(word), std::string::npos) << word << "\n" << said;
    }
}

const WindowsRow kWindowsRows[] = {
    // The helper by its path: an older one elsewhere on the search path would show as such.
    {"HelperLacksAFunction",
     {{"x64/ThermalSDK.dll", "FixtureSDK.dll"},
      {"old_core/vendor_core.dll", "vendor_core.dll"},
      {"x64/camera_io.dll", "camera_io.dll"}},
     "FixtureSDK.dll",
     ERROR_PROC_NOT_FOUND,
     {"found FixtureSDK.dll at {folder}\\FixtureSDK.dll",
      "{folder}\\vendor_core.dll lacks the function vendor_init, which FixtureSDK.dll imports"},
     {"folders searched", ": not found in", "lacks the function camera_open"}},
    // Windows' own loader refuses a 32-bit DLL: the file is then found in the folders searched.
    {"HelperOfAnotherMachine",
     {{"x64/ThermalSDK.dll", "FixtureSDK.dll"},
      {"x86/ThermalSDK.dll", "vendor_core.dll"},
      {"x64/camera_io.dll", "camera_io.dll"}},
     "FixtureSDK.dll",
     ERROR_BAD_EXE_FORMAT,
     {"FixtureSDK.dll needs {folder}\\vendor_core.dll, which is a 32-bit x86 DLL; the harness is "
      "64-bit x64"},
     {"camera_io"}},
    // The library itself of 32 bits: what to take instead.
    {"LibraryOfAnotherMachine",
     {{"x86/ThermalSDK.dll", "FixtureSDK.dll"}},
     "FixtureSDK.dll",
     ERROR_BAD_EXE_FORMAT,
     {"{folder}\\FixtureSDK.dll is a 32-bit x86 DLL; the harness is 64-bit x64 and loads only "
      "64-bit x64 DLLs",
      "take the SDK's 64-bit FixtureSDK.dll instead (SDKs often keep it in a folder named x64 or "
      "win64)"},
     {"needs"}},
    {"HelperMissing",
     {{"x64/ThermalSDK.dll", "FixtureSDK.dll"}, {"x64/vendor_core.dll", "vendor_core.dll"}},
     "FixtureSDK.dll",
     ERROR_MOD_NOT_FOUND,
     {"put camera_io.dll beside FixtureSDK.dll", "put imaging.dll beside FixtureSDK.dll"},
     {"lacks"}},
    // The system's own words first (FormatMessageW, in UTF-8), then the harness's.
    {"NothingMissing",
     {{"x64/camera_io.dll", "camera_io.dll"}},
     "camera_io.dll",
     ERROR_DLL_INIT_FAILED,
     {"load error 1114: the DLL's initialisation routine (DllMain) failed: its own start-up "
      "check refused, such as a driver it needs that is not installed or a licence it cannot "
      "find; the vendor's documentation or log tells which",
      "found no DLL or function missing for camera_io.dll: the cause is the one load error 1114 "
      "names"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, WindowsDiagnosisTest, ::testing::ValuesIn(kWindowsRows),
                         [](const ::testing::TestParamInfo<WindowsRow>& info) {
                             return std::string(info.param.name);
                         });

// The system's words come first, before the harness's.
TEST(WindowsDiagnosis, SystemWordsFirst) {
    beginCapture(2);
    diagnoseLoadFailure("no_such_library_anywhere.dll", "C:\\nowhere", ERROR_DLL_INIT_FAILED);
    const std::string said = endCapture();
    EXPECT_EQ(said.find("load error 1114: "), 0u) << said;
    EXPECT_LT(said.find("load error 1114: "), said.find("load error 1114: the DLL's")) << said;
}

}  // namespace
