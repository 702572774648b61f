// The Windows backend's own choices: a system library loads, the reason given when a file
// cannot replace another, and a bounded write to a pipe nobody reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/library_loader.h"
#include "platform/windows_text.h"
#include "platform/worker_process.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class LoadLibraryTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetDllDirectoryA(nullptr);
    }
};

TEST_F(LoadLibraryTest, SystemLibraryLoadsAndItsExportsAreFound) {
    uint32_t error_code = 0;
    void* library = platformLoadLibrary("kernel32.dll", &error_code);
    ASSERT_NE(library, nullptr) << "error " << error_code;
    EXPECT_NE(platformFindSymbol(library, "GetTickCount"), nullptr);
    EXPECT_EQ(platformFindSymbol(library, "NoSuchExportAnywhere"), nullptr);
}

// (Not "ReplaceFile": windows.h makes that name a macro.)
TEST(PlatformReplaceFile, ReplacesAnExistingFileWhole) {
    writeText("replace_from.txt", "new contents");
    writeText("replace_to.txt", "the old, longer contents");
    char reason[256] = "";
    ASSERT_TRUE(platformReplaceFile("replace_from.txt", "replace_to.txt", reason, sizeof reason))
        << reason;
    EXPECT_EQ(readText("replace_to.txt"), "new contents");
    EXPECT_FALSE(exists("replace_from.txt"));
    std::remove("replace_to.txt");
}

struct ReplaceFailureCase {
    const char* name;
    bool create_source;
    bool directory_in_the_way;
};

class ReplaceFileFailureTest : public ::testing::TestWithParam<ReplaceFailureCase> {};

TEST_P(ReplaceFileFailureTest, FailsWithTheSystemsReasonOnOneLine) {
    const ReplaceFailureCase& test_case = GetParam();
    const std::string from = std::string("replace_failure_from_") + test_case.name;
    const std::string to = std::string("replace_failure_to_") + test_case.name;
    if (test_case.create_source) {
        writeText(from, "contents");
    }
    if (test_case.directory_in_the_way) {
        ASSERT_TRUE(CreateDirectoryA(to.c_str(), nullptr));
    }
    char reason[256];
    std::memset(reason, 'x', sizeof reason);
    EXPECT_FALSE(platformReplaceFile(from.c_str(), to.c_str(), reason, sizeof reason));
    const std::string text(reason, strnlen(reason, sizeof reason));
    ASSERT_LT(text.size(), sizeof reason) << "not terminated";
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
    if (test_case.directory_in_the_way) {
        EXPECT_TRUE(RemoveDirectoryA(to.c_str())) << "the directory must still be there";
    }
    if (test_case.create_source) {
        EXPECT_EQ(readText(from), "contents") << "the source must be left for the caller";
        std::remove(from.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFileFailureTest,
                         ::testing::Values(ReplaceFailureCase{"directory_in_the_way", true, true},
                                           ReplaceFailureCase{"source_missing", false, false}),
                         [](const ::testing::TestParamInfo<ReplaceFailureCase>& info) {
                             return std::string(info.param.name);
                         });

// Paths cross between UTF-8 and UTF-16 exactly, or not at all: no best-fit, no '?'.
TEST(WindowsText, ConvertsExactlyOrRefuses) {
    const char name[] =
        "\xd0\x9a\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x80\xd0\xb0 \xe6\xb8\xa9\xe5\xba\xa6 "
        "\xc5\x81\xc3\xb3"
        "d\xc5\xba";
    wchar_t wide[32];
    ASSERT_TRUE(utf8ToWide(name, wide, 32));
    EXPECT_EQ(std::wstring(wide),
              L"\u041a\u0430\u043c\u0435\u0440\u0430 \u6e29\u5ea6 \u0141\u00f3d\u017a");
    char back[64];
    ASSERT_TRUE(wideToUtf8(wide, wcslen(wide), back, sizeof back));
    EXPECT_STREQ(back, name);

    EXPECT_FALSE(
        utf8ToWide("L\xf3"
                   "dz",
                   wide, 32))
        << "Latin-1 bytes are no UTF-8";
    EXPECT_FALSE(utf8ToWide(name, wide, 8)) << "too long for the room";
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_FALSE(wideToUtf8(lone_surrogate, 3, back, sizeof back));
    EXPECT_FALSE(wideToUtf8(wide, wcslen(wide), back, 8)) << "too long for the room";
}

}  // namespace

namespace {

// Fills the pipe through its write end until it takes nothing more, without blocking.
void fillPipe(HANDLE write_end) {
    DWORD no_wait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end, &no_wait, nullptr, nullptr));
    const std::string chunk(512, 'x');
    DWORD written = 0;
    do {
        ASSERT_TRUE(WriteFile(write_end, chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                              nullptr));
    } while (written == chunk.size());
    DWORD wait = PIPE_READMODE_BYTE | PIPE_WAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end, &wait, nullptr, nullptr));
}

// Reads from the pipe until what was read ends with `text`.
void readUntil(HANDLE read_end, const std::string& text) {
    std::string read;
    char buffer[4096];
    while (read.size() < text.size() ||
           read.compare(read.size() - text.size(), text.size(), text) != 0) {
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(read_end, buffer, sizeof buffer, &got, nullptr));
        read.append(buffer, got);
    }
}

}  // namespace

// A full pipe nobody reads: a bounded write is given up rather than waited for; once the pipe
// is read again, the line given up arrives and the next bounded write goes through.
TEST(BoundedConsoleWrite, GivenUpOnAFullPipeThenWrittenOnceItIsRead) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
    fillPipe(write_end);
    const HANDLE original = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, write_end));
    platformKeepConsoleStreams();

    EXPECT_FALSE(platformWriteStderrWithin("given up\n", 9, 100));
    readUntil(read_end, "given up\r\n");
    EXPECT_TRUE(platformWriteStderrWithin("written\n", 8, 60000));
    readUntil(read_end, "written\r\n");

    platformForgetConsoleStreams();
    SetStdHandle(STD_ERROR_HANDLE, original);
    CloseHandle(write_end);
    CloseHandle(read_end);
}

// The status Task Manager and taskkill /F give TerminateProcess, which no run under Wine shows
// (Wine's taskkill /F passes 0), told as what it is; a status of no known meaning, by itself.
TEST(WorkerEndWords, TaskManagersStatusNamedOthersPlain) {
    struct Row {
        uint32_t code;
        const char* how;
    };
    const Row rows[] = {
        {1,
         "ended with status 1 (0x1) (TerminateProcess with status 1, as Task Manager and taskkill "
         "/F end a process)"},
        {2, "ended with status 2 (0x2)"},
    };
    for (const Row& row : rows) {
        WorkerEnd end = {};
        end.code = row.code;
        char how[128];
        char ending[128];
        platformDescribeWorkerEnd(end, how, sizeof how, ending, sizeof ending);
        EXPECT_STREQ(how, row.how);
        EXPECT_EQ(std::string(ending), "with status " + std::to_string(row.code));
    }
}

// The guardian's words for the console control event it passed on, as the run's own process says
// them; an event that is none of the interruptions has none. It never sees its worker stopped.
TEST(GuardianInterruptionWords, AreTheRunsOwn) {
    struct Row {
        int32_t code;
        const char* name;
        const char* ending;
    };
    const Row rows[] = {
        {CTRL_C_EVENT, "Ctrl+C", "with status 0xC000013A (STATUS_CONTROL_C_EXIT)"},
        {CTRL_BREAK_EVENT, "Ctrl+Break", "with status 0xC000013A (STATUS_CONTROL_C_EXIT)"},
        {CTRL_LOGOFF_EVENT, "", ""},
        {-1, "", ""},
    };
    for (const Row& row : rows) {
        char name[64] = "unset";
        char ending[96] = "unset";
        platformDescribeInterruption(row.code, name, sizeof name, ending, sizeof ending);
        EXPECT_STREQ(name, row.name) << row.code;
        EXPECT_STREQ(ending, row.ending) << row.code;
    }
    char words[64] = "";
    EXPECT_FALSE(platformWorkerStopped(words, sizeof words));
}
