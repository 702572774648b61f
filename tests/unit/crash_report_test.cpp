// The crash report's words and hand-formatted numbers, for crashes the end-to-end rows do not
// play: no instruction address, an address in no module, other faults, codes and counts.
#include "diagnosis/crash_report.h"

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
};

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
};

class CrashReport : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, SaysWhatHappenedOneFactALine) {
    const CrashCase& test = GetParam();
    resetFrameIntake(test.frames, 0);
    if (test.call != LibraryCall::none) {
        enterLibraryCall(test.call, 0);
    }
    beginCapture(2);
    reportCrash(test.crash);
    const std::string report = endCapture();
    leaveLibraryCall();
    std::remove(kCrashDumpName);
    EXPECT_EQ(report.substr(0, test.expected.size()), test.expected) << report;
    // After it at most the dump's line.
    const std::string rest = report.substr(test.expected.size());
    EXPECT_TRUE(rest.empty() || rest.rfind("a minidump for the library's vendor: ", 0) == 0 ||
                rest.rfind("could not write the minidump ", 0) == 0)
        << rest;
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashReport, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
