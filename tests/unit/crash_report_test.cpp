// The crash report's words and hand-formatted numbers, for crashes the end-to-end rows do not
// play: no instruction address, an address in no module, other faults, codes and counts; and
// how it names a place in the library from the table of bound exports it is given.
#include "crash/crash_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "vendor/library_call.h"

namespace {

struct CrashCase {
    const char* name;
    PlatformCrash crash;
    LibraryCall call;
    int32_t frames;
    std::string expected;  // the report's start; a platform that makes dumps adds a line
    const LibraryMap* library = nullptr;  // where the library lay when it was bound
    // What the last line asks before the vendor's part, which names the dump where one was
    // written.
    const char* what_to_do = "";
};

// A library bound at 0x10000 up to 0x20000, where no module is loaded now: it unloaded itself.
const BoundExport kUnloadedExports[] = {{"Start", 0x12000}};
const LibraryMap kUnloadedLibrary = {0x10000, 0x20000, kUnloadedExports, 1};

const CrashCase kCrashCases[] = {
    {"abort_without_instruction_on_a_library_thread",
     {"SIGABRT", "an abort", CrashCodeKind::signal, 6, false, 0, CrashAccess::unknown, 0, false},
     LibraryCall::none,
     1,
     "the process crashed: SIGABRT (signal 6), an abort\n"
     "the faulting instruction: unknown\n"
     "the crash was on a thread of the library's own\n"
     "the harness was in no call of the library\n"
     "1 frame had arrived\n"},
    {"read_fault_outside_every_module",
     {"SIGBUS", nullptr, CrashCodeKind::signal, 7, true, 0xdeadbeef, CrashAccess::read, 0x10, true},
     LibraryCall::ReadTemperatureAtPoint,
     0,
     "the process crashed: SIGBUS (signal 7)\n"
     "the faulting data address: 0xdeadbeef (a read)\n"
     "the faulting instruction: 0x10, in no module loaded when the library was\n"
     "the crash was on the harness's main thread\n"
     "the harness was calling ReadTemperatureAtPoint\n"
     "0 frames had arrived\n"},
    {"exception_code_in_hex_and_the_largest_count",
     {nullptr, nullptr, CrashCodeKind::exception, 0xc0000094u, true, UINTPTR_MAX,
      CrashAccess::execute, 0, true},
     LibraryCall::SetTempBoundary,
     2147483647,
     "the process crashed: an unknown fault (exception 0xc0000094)\n"
     "the faulting data address: " +
         std::string(sizeof(uintptr_t) == 8 ? "0xffffffffffffffff" : "0xffffffff") +
         " (an instruction fetch)\n"
         "the faulting instruction: unknown\n"
         "the crash was on the harness's main thread\n"
         "the harness was calling SetTempBoundary\n"
         "2147483647 frames had arrived\n"},
    // Called after it unloaded itself: the instruction is fetched where its code was.
    {"instruction_in_code_the_library_unloaded",
     {"SIGSEGV", nullptr, CrashCodeKind::signal, 11, true, 0x12000, CrashAccess::execute, 0x12000,
      true},
     LibraryCall::Start,
     3,
     "the process crashed: SIGSEGV (signal 11)\n"
     "the faulting data address: 0x12000 (an instruction fetch)\n"
     "the faulting instruction: 0x12000, in code the library unloaded\n"
     "the crash was on the harness's main thread\n"
     "the harness was calling Start\n"
     "3 frames had arrived\n",
     &kUnloadedLibrary},
    // Outside the range the library had, no module either: not the library's.
    {"instruction_beside_the_unloaded_library",
     {"SIGILL", nullptr, CrashCodeKind::signal, 4, false, 0, CrashAccess::unknown, 0x20000, false},
     LibraryCall::none,
     0,
     "the process crashed: SIGILL (signal 4)\n"
     "the faulting instruction: 0x20000, in no module loaded when the library was\n"
     "the crash was on a thread of the library's own\n"
     "the harness was in no call of the library\n"
     "0 frames had arrived\n",
     &kUnloadedLibrary},
    // A DLL the library delay-loads is the user's to put in place, beside a library not loaded.
    {"delay_loaded_dll_missing",
     {"a delay-load failure", nullptr, CrashCodeKind::exception, 0xc06d007eu, false, 0,
      CrashAccess::unknown, 0, true, CrashDetail::delay_loaded_dll_missing, "camera_extras.dll",
      "extras_open"},
     LibraryCall::Start,
     0,
     "the process crashed: a delay-load failure (exception 0xc06d007e)\n"
     "camera_extras.dll could not be found: the call to the function extras_open in it failed\n"
     "the faulting instruction: unknown\n"
     "the crash was on the harness's main thread\n"
     "the harness was calling Start\n"
     "0 frames had arrived\n",
     nullptr,
     "put the SDK's camera_extras.dll beside the library and run again; if the SDK has none, "},
    {"delay_loaded_function_missing",
     {"a delay-load failure", nullptr, CrashCodeKind::exception, 0xc06d007fu, false, 0,
      CrashAccess::unknown, 0, true, CrashDetail::delay_loaded_function_missing, "camera_io.dll",
      nullptr, 7},
     LibraryCall::Start,
     0,
     "the process crashed: a delay-load failure (exception 0xc06d007f)\n"
     "camera_io.dll lacks the function with ordinal 7: the call to it failed\n"
     "the faulting instruction: unknown\n"
     "the crash was on the harness's main thread\n"
     "the harness was calling Start\n"
     "0 frames had arrived\n",
     nullptr,
     "put the camera_io.dll that came with the SDK beside the library and run again: this one "
     "is another version; if it is that one, "},
};

class CrashReport : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, SaysWhatHappenedOneFactALine) {
    const CrashCase& test = GetParam();
    // The harness's own call record names the call, as in a run.
    setCrashContext(test.library, currentLibraryCallName);
    resetFrameIntake(test.frames, 0);
    if (test.call != LibraryCall::none) {
        enterLibraryCall(test.call, 0);
    }
    beginCapture(2);
    reportCrash(test.crash);
    const std::string report = endCapture();
    noteCrashBeingReported(false);  // the process goes on: the next test calls again
    leaveLibraryCall();
    setCrashContext(nullptr, nullptr);
    std::remove(kCrashDumpName);
    ASSERT_EQ(report.substr(0, test.expected.size()), test.expected) << report;
    // After it the dump's line, where the platform makes dumps, and last what to do.
    std::string rest = report.substr(test.expected.size());
    const bool dump_written = rest.rfind("a minidump for the library's vendor: ", 0) == 0;
    if (dump_written || rest.rfind("could not write the minidump ", 0) == 0) {
        rest = rest.substr(rest.find('\n') + 1);
    }
    EXPECT_EQ(rest, std::string(test.what_to_do) + "send this run's output" +
                        (dump_written ? " and thermal_sdk_harness.dmp" : "") +
                        " to the library's vendor\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashReport, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

// A library loaded at 0x10000 up to 0x20000: Start and Stop inside it, ReadTemperatureAtPoint
// absent, GetSDKVersion forwarded to another module below it.
const BoundExport kFixtureExports[] = {
    {"Stop", 0x18000},
    {"ReadTemperatureAtPoint", 0},
    {"Start", 0x12000},
    {"GetSDKVersion", 0x8000},
};
const LibraryMap kFixtureLibrary = {0x10000, 0x20000, kFixtureExports,
                                    sizeof kFixtureExports / sizeof kFixtureExports[0]};

struct PlaceCase {
    const char* name;
    uintptr_t address;
    bool in_library;
    const char* export_name;  // null: below every export bound in the library
    uintptr_t offset;
};

const PlaceCase kPlaceCases[] = {
    {"below_the_library", 0xffff, false, nullptr, 0},
    {"at_the_library_end", 0x20000, false, nullptr, 0},
    // Neither the absent export (0) nor the one outside the library counts as below.
    {"below_every_export", 0x11fff, true, nullptr, 0},
    {"at_an_export", 0x12000, true, "Start", 0},
    {"between_exports", 0x17fff, true, "Start", 0x5fff},
    {"above_the_last_export", 0x1ffff, true, "Stop", 0x7fff},
};

class CrashPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(CrashPlace, NamesTheNearestBoundExportBelow) {
    const PlaceCase& test = GetParam();
    const char* name = "untouched";
    uintptr_t offset = 0;
    ASSERT_EQ(exportBelow(kFixtureLibrary, test.address, &name, &offset), test.in_library);
    if (!test.in_library) {
        return;
    }
    if (test.export_name == nullptr) {
        EXPECT_EQ(name, nullptr);
        return;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, test.export_name);
    EXPECT_EQ(offset, test.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashPlace, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                             return std::string(info.param.name);
                         });

// The call in progress as the context names it, whoever keeps the record.
TEST(CrashReport, NamesTheCallItsContextNames) {
    setCrashContext(nullptr, [] { return static_cast<const char*>("SetEmissivity"); });
    resetFrameIntake(0, 0);
    beginCapture(2);
    reportCrash(
        {"SIGABRT", nullptr, CrashCodeKind::signal, 6, false, 0, CrashAccess::unknown, 0, true});
    const std::string report = endCapture();
    noteCrashBeingReported(false);  // the process goes on: the next test calls again
    setCrashContext(nullptr, nullptr);
    std::remove(kCrashDumpName);
    EXPECT_NE(report.find("\nthe harness was calling SetEmissivity\n"), std::string::npos)
        << report;
}

}  // namespace
