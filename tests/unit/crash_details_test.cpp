// The crash report's lines beyond the fault itself: thrown types' names made readable, the
// frames a backend keeps from a walk, and the lines on what an exception carried.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "crash/crash_exceptions.h"
#include "crash/crash_report.h"
#include "crash/crash_type_names.h"
#include "platform/crash_call_frames.h"

namespace {

// One row: the name the test is reported under, the type name as a runtime gives it, and what
// readableTypeName must write. Rows whose readable equals given expect the name back unchanged.
struct TypeNameCase {
    const char* name;
    const char* given;
    const char* readable;
};

// The rows cover the Visual C++ and Itanium forms that become source names, the forms each leaves
// as it stands, and the empty name.
const TypeNameCase kTypeNames[] = {
    // Visual C++: parts innermost first, between ".?AV" (a class) or ".?AU" (a struct) and "@@".
    {"visual_cpp_standard_class", ".?AVruntime_error@std@@", "std::runtime_error"},
    {"visual_cpp_struct", ".?AUstate@camera@@", "camera::state"},
    {"visual_cpp_nested_namespaces", ".?AVinner@outer@vendor@@", "vendor::outer::inner"},
    {"visual_cpp_global_class", ".?AVerror@@", "error"},
    {"visual_cpp_template_as_it_stands", ".?AV?$basic_error@D@vendor@@",
     ".?AV?$basic_error@D@vendor@@"},
    {"visual_cpp_anonymous_namespace_as_it_stands", ".?AVerror@?A0x1b2c3d4e@@",
     ".?AVerror@?A0x1b2c3d4e@@"},
    {"visual_cpp_back_reference_as_it_stands", ".?AVerror@0@@", ".?AVerror@0@@"},
    {"visual_cpp_empty_part_as_it_stands", ".?AVerror@@std@@", ".?AVerror@@std@@"},
    {"visual_cpp_unterminated_as_it_stands", ".?AVerror@std@", ".?AVerror@std@"},
    {"visual_cpp_enum_as_it_stands", ".?AW4mode@camera@@", ".?AW4mode@camera@@"},
    {"visual_cpp_no_name_as_it_stands", ".?AV@@", ".?AV@@"},
    // The Itanium C++ ABI (GCC, clang): lengths and parts outermost first, nested in N...E.
    {"itanium_standard_class", "St13runtime_error", "std::runtime_error"},
    {"itanium_global_class", "5error", "error"},
    {"itanium_nested_namespaces", "N6vendor6camera5errorE", "vendor::camera::error"},
    {"itanium_nested_in_std", "NSt3__113runtime_errorE", "std::__1::runtime_error"},
    {"itanium_internal_linkage", "*N12_GLOBAL__N_15errorE", "(anonymous namespace)::error"},
    {"itanium_template_as_it_stands", "N6vendor5errorIiEE", "N6vendor5errorIiEE"},
    {"itanium_abbreviation_as_it_stands", "NSt6vectorIiSaIiEEE", "NSt6vectorIiSaIiEEE"},
    {"itanium_abi_tag_as_it_stands", "NSt8ios_base7failureB5cxx11E",
     "NSt8ios_base7failureB5cxx11E"},
    {"itanium_length_past_the_end_as_it_stands", "St13runtime", "St13runtime"},
    {"itanium_two_parts_unnested_as_it_stands", "3foo3bar", "3foo3bar"},
    {"itanium_unclosed_as_it_stands", "N6vendor5error", "N6vendor5error"},
    {"itanium_leading_zero_as_it_stands", "N06vendorE", "N06vendorE"},
    {"empty", "", ""},
};

class ReadableTypeName : public testing::TestWithParam<TypeNameCase> {};

TEST_P(ReadableTypeName, IsTheSourceNameOrTheNameAsItStands) {
    // 128 bytes is more than any given name here needs, so each row checks the conversion and not
    // the cutting, which the limits test covers.
    char readable[128];
    readableTypeName(GetParam().given, readable, sizeof readable);
    EXPECT_STREQ(readable, GetParam().readable);
}

// The fourth argument names each generated test after the row's name field, for example
// Cases/ReadableTypeName.IsTheSourceNameOrTheNameAsItStands/itanium_global_class. gtest needs
// these names to be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ReadableTypeName, testing::ValuesIn(kTypeNames),
                         [](const testing::TestParamInfo<TypeNameCase>& info) {
                             return std::string(info.param.name);
                         });

// With 8 bytes, 7 characters and the terminator fit. "std::runtime_error" is 18 characters and
// does not fit, so the given name stands and is cut to "St13run"; the Visual C++ name is cut to
// ".?AVerr" the same way.
TEST(ReadableTypeNameLimits, NameThatDoesNotFitStandsAsItIsCut) {
    char readable[8];
    readableTypeName("St13runtime_error", readable, sizeof readable);
    EXPECT_STREQ(readable, "St13run");
    readableTypeName(".?AVerror@std@@", readable, sizeof readable);
    EXPECT_STREQ(readable, ".?AVerr");
}

// Addresses in made-up modules: the handler's own at 0x1000, the system's raise functions at
// 0x2000, the library at 0x3000, the harness's caller at 0x4000.
constexpr uintptr_t kHandler = 0x1000;
constexpr uintptr_t kRaise = 0x2000;
constexpr uintptr_t kLibrary = 0x3000;
constexpr uintptr_t kCaller = 0x4000;

// These predicates are handed to takeCallFrames. Each made-up module spans 0x1000 bytes from its
// base, so kHandler + 2 is in the handler, while kRaise + 0x1000 would fall outside the raise.
bool inHandler(uintptr_t address) {
    return address >= kHandler && address < kHandler + 0x1000;
}

bool inRaise(uintptr_t address) {
    return address >= kRaise && address < kRaise + 0x1000;
}

// walked is the raw walk, innermost frame first. kept_instruction and kept are what takeCallFrames
// must leave in instruction_address and in frames.
struct FramesCase {
    const char* name;
    uintptr_t instruction;  // as the fault gave it; 0 for a walk from inside the handler
    std::vector<uintptr_t> walked;
    uintptr_t kept_instruction;
    std::vector<uintptr_t> kept;
};

// In the second row the fault and the walk both start at kRaise + 1, so kRaise + 2 and kRaise + 3
// are dropped up to the library, and the later kRaise + 4 is kept. In the fourth row there is no
// instruction: the handler's frames are passed, and the first raise frame becomes the instruction.
const FramesCase kFrames[] = {
    {"fault_in_the_library_shows_every_caller",
     kLibrary + 1,
     {kLibrary + 1, kRaise + 1, kCaller + 1},
     kLibrary + 1,
     {kRaise + 1, kCaller + 1}},
    {"raise_skips_the_system_frames_up_to_the_library",
     kRaise + 1,
     {kRaise + 1, kRaise + 2, kRaise + 3, kLibrary + 1, kRaise + 4, kCaller + 1},
     kRaise + 1,
     {kLibrary + 1, kRaise + 4, kCaller + 1}},
    {"context_elsewhere_than_the_raise_is_walked_whole",
     kRaise + 1,
     {kRaise + 7, kLibrary + 1},
     kRaise + 1,
     {kLibrary + 1}},
    {"walk_from_the_handler_starts_past_its_frames",
     0,
     {kHandler + 1, kHandler + 2, kRaise + 1, kRaise + 2, kLibrary + 1, kCaller + 1},
     kRaise + 1,
     {kLibrary + 1, kCaller + 1}},
    {"walk_that_never_leaves_the_handler_keeps_nothing", 0, {kHandler + 1, kHandler + 2}, 0, {}},
    {"nothing_walked", kLibrary + 1, {}, kLibrary + 1, {}},
};

class CallFrames : public testing::TestWithParam<FramesCase> {};

TEST_P(CallFrames, KeepTheCallsPastTheRaise) {
    const FramesCase& test = GetParam();
    // Zero-initialised, so frame_count starts at 0 and only takeCallFrames fills frames.
    PlatformCrash crash = {};
    crash.instruction_address = test.instruction;
    // For the empty row, data() may be null alongside a count of 0.
    takeCallFrames(test.walked.data(), static_cast<int>(test.walked.size()), inHandler, inRaise,
                   &crash);
    EXPECT_EQ(crash.instruction_address, test.kept_instruction);
    EXPECT_EQ(std::vector<uintptr_t>(crash.frames, crash.frames + crash.frame_count), test.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallFrames, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FramesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CallFramesLimit, KeepsSixteen) {
    // Forty-one addresses are walked: the fault at kLibrary, then forty callers. Only
    // kMaxCrashFrames are kept, in walk order after the instruction, so the last one kept is
    // kCaller + kMaxCrashFrames.
    std::vector<uintptr_t> walked = {kLibrary};
    for (uintptr_t i = 1; i <= 40; ++i) {
        walked.push_back(kCaller + i);
    }
    PlatformCrash crash = {};
    crash.instruction_address = kLibrary;
    takeCallFrames(walked.data(), static_cast<int>(walked.size()), inHandler, inRaise, &crash);
    ASSERT_EQ(crash.frame_count, kMaxCrashFrames);
    EXPECT_EQ(crash.frames[0], kCaller + 1);
    EXPECT_EQ(crash.frames[kMaxCrashFrames - 1], kCaller + kMaxCrashFrames);
}

struct DetailsCase {
    const char* name;
    PlatformCrash crash;
    std::string expected;  // the lines that follow the report's first
};

// Every field except these stays zero from the braces. The code appears in the report's first
// line, as the order test below checks.
PlatformCrash exceptionCrash(CrashDetail detail) {
    PlatformCrash crash = {};
    crash.name = "an exception";
    crash.code_kind = CrashCodeKind::exception;
    crash.code = 0xe06d7363;
    crash.detail = detail;
    return crash;
}

// A null function with a nonzero ordinal makes the line name the ordinal instead, as the
// by-ordinal row expects.
PlatformCrash delayLoad(CrashDetail detail, const char* function, uint32_t ordinal) {
    PlatformCrash crash = exceptionCrash(detail);
    crash.dll = "camera_extras.dll";
    crash.function = function;
    crash.ordinal = ordinal;
    return crash;
}

// A null message ends the line at the type name, as the type_without_message row shows.
PlatformCrash thrown(const char* type, const char* message) {
    PlatformCrash crash = exceptionCrash(CrashDetail::cxx_exception);
    crash.thrown_type = type;
    crash.thrown_message = message;
    return crash;
}

const DetailsCase kDetails[] = {
    {"none", exceptionCrash(CrashDetail::none), ""},
    {"unreadable", exceptionCrash(CrashDetail::unreadable),
     "its details could not be read: the exception points to memory that cannot be read\n"},
    {"delay_loaded_dll_missing", delayLoad(CrashDetail::delay_loaded_dll_missing, "extras_open", 0),
     "camera_extras.dll could not be found: the call to the function extras_open in it "
     "failed\n"},
    {"delay_loaded_function_missing_by_ordinal",
     delayLoad(CrashDetail::delay_loaded_function_missing, nullptr, 42),
     "camera_extras.dll lacks the function with ordinal 42: the call to it failed\n"},
    {"visual_cpp_type_and_message", thrown(".?AVruntime_error@std@@", "camera not connected"),
     "the exception thrown: std::runtime_error: camera not connected\n"},
    {"type_without_message", thrown("N6vendor5errorE", nullptr),
     "the exception thrown: vendor::error\n"},
    // What the library's memory holds can neither end the line nor start another.
    {"message_with_line_ends", thrown("St11logic_error", "first\nsecond\r\x1b[2J"),
     "the exception thrown: std::logic_error: first?second??[2J\n"},
    {"terminate_without_exception", exceptionCrash(CrashDetail::terminate_without_exception),
     "no exception was in flight\n"},
};

class ExceptionDetails : public testing::TestWithParam<DetailsCase> {};

// The lines alone: the whole report would write a minidump each time on Windows.
TEST_P(ExceptionDetails, SayWhatTheExceptionCarried) {
    const DetailsCase& test = GetParam();
    // writeExceptionDetails writes to standard error, so descriptor 2 is the one captured.
    beginCapture(2);
    writeExceptionDetails(test.crash);
    EXPECT_EQ(endCapture(), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionDetails, testing::ValuesIn(kDetails),
                         [](const testing::TestParamInfo<DetailsCase>& info) {
                             return std::string(info.param.name);
                         });

// Where the new lines go: what the exception carried after the first line, the calls after the
// faulting instruction, one a line.
TEST(CrashReportOrder, DetailsAfterTheFirstLineCallsAfterTheInstruction) {
    PlatformCrash crash = thrown(".?AVruntime_error@std@@", "camera not connected");
    // Two caller frames are set by hand with a matching frame_count, so each gets its own "called
    // from" line after the instruction.
    crash.instruction_address = 0x10;
    crash.frames[0] = 0x20;
    crash.frames[1] = 0x30;
    crash.frame_count = 2;
    // The report states how many frames had arrived, so the intake is reset to a known count
    // first.
    resetFrameIntake(0, 0);
    beginCapture(2);
    reportCrash(crash);
    const std::string report = endCapture();
    noteCrashBeingReported(false);  // the process goes on: the next test calls again
    // Deletes the dump the report may have written; where none was written, the call simply fails.
    std::remove(kCrashDumpName);
    // rfind from position 0 returns 0 only when the report starts with these lines, so the frame
    // count, the dump line and what to do may follow in any form.
    EXPECT_EQ(report.rfind("the process crashed: an exception (exception 0xe06d7363)\n"
                           "the exception thrown: std::runtime_error: camera not connected\n"
                           "the faulting instruction: 0x10, in no module loaded when the library "
                           "was\n"
                           "called from 0x20, in no module loaded when the library was\n"
                           "called from 0x30, in no module loaded when the library was\n"
                           "the crash was on a thread of the library's own\n",
                           0),
              0u)
        << report;
}

}  // namespace
