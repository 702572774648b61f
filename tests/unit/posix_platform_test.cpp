// The POSIX backend's own choices: writes that fail instead of raising a signal that ends the
// process; descriptors and settings of the process that a library may change under it; the
// interruption's handler.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture_output.h"
#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/library_search.h"
#include "platform/linux_crash_parts.h"
#include "platform/linux_load_errors.h"
#include "platform/process.h"
#include "platform/worker_process.h"

namespace {

// A library may restore the default actions of SIGPIPE and SIGXFSZ, which end the process: a
// write that raises either fails instead, on whichever thread it runs, and leaves no signal
// pending.
class DefaultSignalActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_pipe_ = signal(SIGPIPE, SIG_DFL);
        previous_file_size_ = signal(SIGXFSZ, SIG_DFL);
    }
    void TearDown() override {
        signal(SIGPIPE, previous_pipe_);
        signal(SIGXFSZ, previous_file_size_);
    }
    static bool pending(int signal_number) {
        sigset_t signals;
        sigemptyset(&signals);
        sigpending(&signals);
        return sigismember(&signals, signal_number) == 1;
    }

private:
    void (*previous_pipe_)(int) = SIG_DFL;
    void (*previous_file_size_)(int) = SIG_DFL;
};

TEST_F(DefaultSignalActionsTest, StandardOutputWithoutReaderFailsOnEveryThread) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int saved_stdout = redirectDescriptor(1, ends[1]);
    ASSERT_GE(saved_stdout, 0);
    close(ends[1]);
    platformKeepConsoleStreams();  // and through the copy of it
    const bool written_on_main_thread = platformWriteStdout("main\n", 5);
    bool written_on_other_thread = true;
    std::thread other([&written_on_other_thread] {
        written_on_other_thread = platformWriteStdout("other\n", 6);
    });
    other.join();
    platformForgetConsoleStreams();
    restoreDescriptor(1, saved_stdout);
    EXPECT_FALSE(written_on_main_thread);
    EXPECT_FALSE(written_on_other_thread);
    EXPECT_FALSE(pending(SIGPIPE));
}

TEST_F(DefaultSignalActionsTest, FileWritePastTheSizeLimitFailsAsAFullDiskWould) {
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limit = previous;
    limit.rlim_cur = 100;
    const char name[] = "file_size_limit_test.bin";
    std::remove(name);
    bool name_taken = true;
    char reason[256] = "";
    PlatformFile file = platformCreateNewFile(name, &name_taken, reason, sizeof reason);
    ASSERT_NE(file, kNoPlatformFile) << reason;
    EXPECT_FALSE(name_taken);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::vector<uint8_t> bytes(1000, 7);
    const bool written = platformWriteFile(file, bytes.data(), bytes.size(), reason, sizeof reason);
    setrlimit(RLIMIT_FSIZE, &previous);
    char close_reason[256] = "";
    EXPECT_TRUE(platformCloseFile(file, close_reason, sizeof close_reason)) << close_reason;
    std::remove(name);
    EXPECT_FALSE(written);
    EXPECT_STREQ(reason, std::strerror(EFBIG));
    EXPECT_FALSE(pending(SIGXFSZ));
}

// A library that closes standard output: the next file opened takes descriptor 1, and never
// receives a line.
TEST(KeptConsoleStreams, ALineNeverReachesTheFileThatTookDescriptorOne) {
    char output_name[] = "kept_stdout_XXXXXX";
    const int output = mkstemp(output_name);
    ASSERT_GE(output, 0);
    const int saved_stdout = redirectDescriptor(1, output);
    ASSERT_GE(saved_stdout, 0);
    platformKeepConsoleStreams();
    close(1);  // as the library does
    const char taker_name[] = "took_descriptor_one.bin";
    const int taker = open(taker_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = platformWriteStdout("a line\n", 7);
    platformForgetConsoleStreams();
    close(taker);
    restoreDescriptor(1, saved_stdout);
    struct stat taker_status;
    ASSERT_EQ(stat(taker_name, &taker_status), 0);
    struct stat output_status;
    ASSERT_EQ(fstat(output, &output_status), 0);
    close(output);
    std::remove(taker_name);
    std::remove(output_name);
    EXPECT_EQ(taker, 1);
    EXPECT_TRUE(written);
    EXPECT_EQ(taker_status.st_size, 0);
    EXPECT_EQ(output_status.st_size, 7);
}

// The start folder's descriptor, closed by a library and its number taken by something else:
// the files still go to the start folder, or, when that is no longer there, nowhere.
struct StartFolderCase {
    const char* name;
    bool number_taken_by_a_file;  // else by another folder
    bool start_folder_replaced;   // moved away, and another folder made under its name
    bool expect_created;
};

const StartFolderCase kStartFolderCases[] = {
    {"taken_by_another_folder", false, false, true},
    {"taken_by_a_file", true, false, true},
    {"start_folder_replaced", false, true, false},
};

class StartFolderDescriptor : public testing::TestWithParam<StartFolderCase> {};

TEST_P(StartFolderDescriptor, FilesGoToTheStartFolderOrNowhere) {
    const StartFolderCase& test = GetParam();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    char start[] = "start_folder_XXXXXX";
    ASSERT_NE(mkdtemp(start), nullptr);
    const std::string start_path = std::string(previous) + "/" + start;
    ASSERT_EQ(chdir(start), 0);
    platformPrepareProcess();
    ASSERT_EQ(chdir(previous), 0);

    // The descriptor of the start folder, found as a library would find it.
    struct stat start_status;
    ASSERT_EQ(stat(start_path.c_str(), &start_status), 0);
    int descriptor = -1;
    for (int candidate = 3; candidate < 1024 && descriptor < 0; ++candidate) {
        struct stat status;
        if (fstat(candidate, &status) == 0 && status.st_dev == start_status.st_dev &&
            status.st_ino == start_status.st_ino) {
            descriptor = candidate;
        }
    }
    ASSERT_GE(descriptor, 0);
    const std::string elsewhere = std::string(previous) + "/" + start + "_elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    const int taker = test.number_taken_by_a_file
                          ? open((elsewhere + "/settings").c_str(), O_RDWR | O_CREAT, 0644)
                          : open(elsewhere.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(taker, 0);
    ASSERT_EQ(dup2(taker, descriptor), descriptor);
    close(taker);
    const std::string moved = start_path + "_moved";
    if (test.start_folder_replaced) {
        ASSERT_EQ(rename(start_path.c_str(), moved.c_str()), 0);
        ASSERT_EQ(mkdir(start_path.c_str(), 0755), 0);
    }

    bool name_taken = false;
    char reason[8192] = "";
    const PlatformFile file = platformCreateNewFile("made.bin", &name_taken, reason, sizeof reason);
    const bool created = file != kNoPlatformFile;
    if (created) {
        EXPECT_TRUE(platformPlaceNewFile(file, "made.tmp", "made.bin", reason, sizeof reason))
            << reason;
        platformCloseFile(file, nullptr, 0);
    }
    struct stat made;
    const bool in_start = stat((start_path + "/made.bin").c_str(), &made) == 0;
    const bool in_elsewhere = stat((elsewhere + "/made.bin").c_str(), &made) == 0 ||
                              stat((moved + "/made.bin").c_str(), &made) == 0;
    close(descriptor);
    rmdir(moved.c_str());
    std::remove((start_path + "/made.bin").c_str());
    std::remove((elsewhere + "/made.bin").c_str());
    std::remove((elsewhere + "/settings").c_str());
    rmdir(elsewhere.c_str());
    rmdir(start_path.c_str());
    platformPrepareProcess();

    EXPECT_EQ(created, test.expect_created) << reason;
    EXPECT_EQ(in_start, test.expect_created);
    EXPECT_FALSE(in_elsewhere);
    if (!test.expect_created) {
        EXPECT_EQ(std::string(reason), "the start folder's descriptor was closed, and " +
                                           start_path +
                                           " is no longer the folder the run started in");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFolderDescriptor, testing::ValuesIn(kStartFolderCases),
                         [](const testing::TestParamInfo<StartFolderCase>& info) {
                             return std::string(info.param.name);
                         });

// A library that sets umask 0777 after the start: new files get the permissions the umask at
// start gives.
TEST(NewFilePermissions, ComeFromTheUmaskAtStart) {
    const mode_t at_start = umask(027);
    platformPrepareProcess();
    umask(0777);
    const char name[] = "permissions_test.bin";
    std::remove(name);
    bool name_taken = false;
    char reason[256] = "";
    const PlatformFile file =
        platformCreateNewFile("permissions_test.tmp", &name_taken, reason, sizeof reason);
    umask(at_start);
    ASSERT_NE(file, kNoPlatformFile) << reason;
    EXPECT_TRUE(platformPlaceNewFile(file, "permissions_test.tmp", name, reason, sizeof reason))
        << reason;
    platformPrepareProcess();
    platformCloseFile(file, nullptr, 0);
    struct stat status;
    ASSERT_EQ(stat(name, &status), 0);
    std::remove(name);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The first SIGINT is only recorded; the second ends the process at once, by SIGINT itself.
void interruptTwice() {
    platformHandleInterruptions();
    raise(SIGINT);
    if (platformInterruption() == nullptr || std::strcmp(platformInterruption(), "SIGINT") != 0) {
        std::_Exit(1);
    }
    raise(SIGINT);
    std::_Exit(2);  // not ended by the second
}

TEST(InterruptionDeathTest, TheSecondEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interruptTwice(), testing::KilledBySignal(SIGINT), "");
}

// An interrupted run ends as the signal ends a process: a shell sees 128 + its number.
TEST(InterruptionDeathTest, TheRunEndsByTheSignalRaisedAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platformHandleInterruptions();
            raise(SIGTERM);
            if (std::strcmp(platformInterruptedEnding(),
                            "as SIGTERM ends a process (status 143 in a shell)") != 0) {
                std::_Exit(1);
            }
            platformEndInterrupted();
        },
        testing::KilledBySignal(SIGTERM), "");
}

// The signals that end a run as Ctrl+C does, each in its own words, each ending the process by
// itself raised again: a shell sees 128 + its number.
struct InterruptionCase {
    const char* name;
    int number;
    const char* words;
    const char* ending;
};

const InterruptionCase kInterruptionCases[] = {
    {"hang_up", SIGHUP, "SIGHUP", "as SIGHUP ends a process (status 129 in a shell)"},
    {"quit", SIGQUIT, "SIGQUIT", "as SIGQUIT ends a process (status 131 in a shell)"},
    // raise() is no timer: the words do not blame the library's.
    {"alarm_raised", SIGALRM, "SIGALRM, sent by a process rather than a timer,",
     "as SIGALRM ends a process (status 142 in a shell)"},
};

class InterruptionWordsDeathTest : public testing::TestWithParam<InterruptionCase> {};

TEST_P(InterruptionWordsDeathTest, RecordedThenEndedByTheSignalItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const InterruptionCase& row = GetParam();
    EXPECT_EXIT(
        {
            platformHandleInterruptions();
            raise(row.number);
            if (platformInterruption() == nullptr ||
                std::strcmp(platformInterruption(), row.words) != 0 ||
                std::strcmp(platformInterruptedEnding(), row.ending) != 0) {
                std::_Exit(1);
            }
            platformEndInterrupted();
        },
        testing::KilledBySignal(row.number), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptionWordsDeathTest, testing::ValuesIn(kInterruptionCases),
                         [](const testing::TestParamInfo<InterruptionCase>& info) {
                             return std::string(info.param.name);
                         });

// A child the library forks inherits the handler, but has no run to end: the signal ends it at
// once, as it would have without the harness, while the harness's own process only records it.
TEST(InterruptionDeathTest, AForkedChildEndsByTheSignalAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platformPrepareProcess();
            platformHandleInterruptions();
            const pid_t child = fork();
            if (child == 0) {
                raise(SIGHUP);
                std::_Exit(platformInterruption() == nullptr ? 3 : 4);  // only recorded
            }
            int status = 0;
            waitpid(child, &status, 0);
            const bool child_ended = WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
            raise(SIGHUP);
            std::_Exit(child_ended && platformInterruption() != nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// An open's errno, or the loader's words for one, as the Windows code that means the same.
struct LoadErrorCase {
    const char* name;
    int error;
    uint32_t code;  // 0: no code stands for it
};

const LoadErrorCase kLoadErrorCases[] = {
    {"too_many_open_files", EMFILE, 4},
    {"too_many_open_files_in_the_system", ENFILE, 4},
    // Root reads every file: an unreadable library cannot be shown end to end as root.
    {"access_denied", EACCES, 5},
    {"not_permitted", EPERM, 5},
    {"out_of_memory", ENOMEM, 8},
    {"no_such_file", ENOENT, 126},
    {"opened_fine", 0, 0},
    {"an_error_no_code_names", EIO, 0},
};

class LoadErrorOfErrno : public testing::TestWithParam<LoadErrorCase> {};

TEST_P(LoadErrorOfErrno, NamesTheWindowsCodeOfTheSameMeaning) {
    const LoadErrorCase& row = GetParam();
    EXPECT_EQ(loadErrorOfErrno(row.error), row.code);
    // The loader's reason ends with the system's words for the errno: the same code.
    const std::string reason = "/tmp/a/libThermalSDK.so: cannot open shared object file: " +
                               std::string(strerror(row.error));
    EXPECT_EQ(loadErrorOfReason("/tmp/a/libThermalSDK.so", reason.c_str()),
              row.code != 0 ? row.code : 193u)
        << reason;
}

INSTANTIATE_TEST_SUITE_P(Errors, LoadErrorOfErrno, testing::ValuesIn(kLoadErrorCases),
                         [](const testing::TestParamInfo<LoadErrorCase>& info) {
                             return std::string(info.param.name);
                         });

struct LoadReasonCase {
    const char* name;
    const char* opened;
    const char* reason;
    uint32_t code;
};

const LoadReasonCase kLoadReasonCases[] = {
    {"undefined_symbol", "/a/libThermalSDK.so",
     "/a/libThermalSDK.so: undefined symbol: vendor_missing_function", 127},
    {"helper_missing", "/a/libThermalSDK.so",
     "libvendor.so: cannot open shared object file: No such file or directory", 126},
    {"bad_header", "/a/libThermalSDK.so", "/a/libThermalSDK.so: invalid ELF header", 193},
    // The errno's words in the folder's name are the path's, not the reason's.
    {"words_in_the_path", "/Permission denied/libThermalSDK.so",
     "/Permission denied/libThermalSDK.so: file too short", 193},
    {"map_without_memory", "/a/libThermalSDK.so",
     "/a/libThermalSDK.so: failed to map segment from shared object: Cannot allocate memory", 8},
    {"no_reason", "/a/libThermalSDK.so", nullptr, 193},
};

class LoadErrorOfReason : public testing::TestWithParam<LoadReasonCase> {};

TEST_P(LoadErrorOfReason, ReadsOnlyWhatFollowsThePath) {
    const LoadReasonCase& row = GetParam();
    EXPECT_EQ(loadErrorOfReason(row.opened, row.reason), row.code);
}

INSTANTIATE_TEST_SUITE_P(Reasons, LoadErrorOfReason, testing::ValuesIn(kLoadReasonCases),
                         [](const testing::TestParamInfo<LoadReasonCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Every thread made with pthread_create, a library's too, runs with an alternate signal stack,
// so that the crash handler still runs when the thread's own stack overflows; the routine gets
// its argument and gives its result unchanged, and the stack goes with the thread, however the
// thread ends.
enum class ThreadEnding { returns, exits, cancelled };
int g_thread_result = 0;

struct ThreadSeen {
    ThreadEnding ending;
    stack_t alternate;
    bool overflow_below_the_stack;
    bool overflow_inside_the_stack;
    bool overflow_at_null;
};

void* endAsAsked(void* data) {
    ThreadSeen* seen = static_cast<ThreadSeen*>(data);
    sigaltstack(nullptr, &seen->alternate);
    pthread_attr_t attributes;
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &lowest, &size);
        pthread_attr_destroy(&attributes);
    }
    const uintptr_t low = reinterpret_cast<uintptr_t>(lowest);
    seen->overflow_below_the_stack = stackOverflowAt(low - 8);
    seen->overflow_inside_the_stack = stackOverflowAt(low + size / 2);
    seen->overflow_at_null = stackOverflowAt(0);
    if (seen->ending == ThreadEnding::exits) {
        pthread_exit(&g_thread_result);
    }
    if (seen->ending == ThreadEnding::cancelled) {
        pthread_cancel(pthread_self());
        pthread_testcancel();
    }
    return &g_thread_result;
}

class NewThreadStack : public ::testing::TestWithParam<ThreadEnding> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Endings, NewThreadStack,
                         ::testing::Values(ThreadEnding::returns, ThreadEnding::exits,
                                           ThreadEnding::cancelled));

TEST_P(NewThreadStack, HasAnAlternateStackReleasedAtItsEnd) {
    ThreadSeen seen = {};
    seen.ending = GetParam();
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, endAsAsked, &seen), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, GetParam() == ThreadEnding::cancelled ? PTHREAD_CANCELED
                                                            : static_cast<void*>(&g_thread_result));
    EXPECT_EQ(seen.alternate.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(seen.alternate.ss_size, static_cast<size_t>(MINSIGSTKSZ));
    EXPECT_TRUE(seen.overflow_below_the_stack);
    EXPECT_FALSE(seen.overflow_inside_the_stack);
    EXPECT_FALSE(seen.overflow_at_null);
    // Unmapped once the thread has ended.
    unsigned char resident = 0;
    errno = 0;
    EXPECT_EQ(mincore(seen.alternate.ss_sp, 1, &resident), -1);
    EXPECT_EQ(errno, ENOMEM);
}

// The guardian's words for the interruption it passed on, as the run's own process says them:
// the bare name, and how the process ends after it. A code that is none of them has none.
struct PassedOnCase {
    const char* name;
    int32_t code;
    const char* words;
    const char* ending;
};

const PassedOnCase kPassedOnCases[] = {
    {"interrupt", SIGINT, "SIGINT", "as SIGINT ends a process (status 130 in a shell)"},
    {"terminate", SIGTERM, "SIGTERM", "as SIGTERM ends a process (status 143 in a shell)"},
    {"alarm_bare_name", SIGALRM, "SIGALRM", "as SIGALRM ends a process (status 142 in a shell)"},
    {"not_an_interruption", SIGUSR1, "", ""},
    {"none", -1, "", ""},
};

class GuardianInterruptionWords : public testing::TestWithParam<PassedOnCase> {};

TEST_P(GuardianInterruptionWords, AreTheRunsOwn) {
    const PassedOnCase& row = GetParam();
    char name[64] = "unset";
    char ending[96] = "unset";
    platformDescribeInterruption(row.code, name, sizeof name, ending, sizeof ending);
    EXPECT_STREQ(name, row.words);
    EXPECT_STREQ(ending, row.ending);
}

INSTANTIATE_TEST_SUITE_P(Codes, GuardianInterruptionWords, testing::ValuesIn(kPassedOnCases),
                         [](const testing::TestParamInfo<PassedOnCase>& info) {
                             return std::string(info.param.name);
                         });

// Should a wait never see what it waits for: far past any machine's pace, never a measure of it.
constexpr int kSafetySteps = 6000;
constexpr uint32_t kStepMs = 10;

// The guardian sees its worker stopped by a signal, names it, and ends it with SIGKILL, which a
// stopped process does not hold off.
TEST(GuardianDeathTest, SeesAStoppedWorkerAndEndsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char reason[128];
            void* shared = platformMakeSharedMemory(4096);
            if (platformStartWorker(shared, "unused.dmp", reason, sizeof reason) == WorkerStart::worker) {
                raise(SIGSTOP);
                std::_Exit(3);  // only if something let it go on
            }
            WorkerEnd end = {};
            char words[64];
            int steps = 0;
            while (!platformWorkerStopped(words, sizeof words) && steps++ < kSafetySteps) {
                if (platformAwaitWorker(kStepMs, &end)) {
                    std::_Exit(1);
                }
            }
            std::fprintf(stderr, "the worker %s\n", steps < kSafetySteps ? words : "ran on");
            platformEndWorker(4);
            while (!platformAwaitWorker(kStepMs, &end)) {
            }
            std::_Exit(end.by_signal && end.code == SIGKILL ? 0 : 2);
        },
        testing::ExitedWithCode(0), "the worker was stopped by SIGSTOP\n");
}

// The guardian ends before its worker, as only something else ends it: the worker learns it (the
// parent-death signal, handled, is not its end) and ends by itself. The test's process takes the
// orphaned worker in (a subreaper), to see how it ended.
TEST(GuardianDeathTest, ItsWorkerLearnsOfItsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prctl(PR_SET_CHILD_SUBREAPER, 1);
            const pid_t guardian = fork();
            if (guardian == 0) {
                char reason[128];
                auto* started = static_cast<std::atomic<int>*>(platformMakeSharedMemory(4096));
                if (platformStartWorker(started, "unused.dmp", reason, sizeof reason) == WorkerStart::worker) {
                    started->store(1);
                    int steps = 0;
                    while (!platformGuardianEnded() && steps++ < kSafetySteps) {
                        usleep(kStepMs * 1000);
                    }
                    std::_Exit(steps < kSafetySteps ? 0 : 1);
                }
                // The guardian ends once its worker is under way (one whose guardian ended
                // before it began does not begin).
                for (int steps = 0; started->load() == 0 && steps < kSafetySteps; ++steps) {
                    usleep(kStepMs * 1000);
                }
                std::_Exit(platformGuardianEnded() ? 2 : 0);  // the guardian has no guardian
            }
            int status = 0;
            if (waitpid(guardian, &status, 0) != guardian || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                std::_Exit(3);
            }
            const pid_t worker = wait(&status);
            std::fprintf(stderr, "the worker %s\n",
                         worker < 0                 ? "was not seen"
                         : WIFSIGNALED(status)      ? "was ended by a signal"
                         : WEXITSTATUS(status) == 0 ? "learnt of it"
                                                    : "never learnt of it");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "the worker learnt of it\n");
}

namespace {

// The Windows folder compiled into the harness names nothing on Linux: neither searched nor
// listed among the folders searched; a folder of Linux's own is.
TEST(SdkFolderSearched, OnlyAPathOfLinuxsOwn) {
    EXPECT_FALSE(platformSdkFolderSearched("C:\\Project\\VELD72X\\IR_Camera_SDK-1.0.1"));
    EXPECT_FALSE(platformSdkFolderSearched(""));
    EXPECT_TRUE(platformSdkFolderSearched("/opt/vendor/sdk"));
}

// One folder down from a folder, not two.
TEST(FileInSubfolder, OneFolderDownOnly) {
    char root_template[] = "/tmp/thermal_subfolder_XXXXXX";
    ASSERT_NE(mkdtemp(root_template), nullptr);
    const std::string root = root_template;
    ASSERT_EQ(mkdir((root + "/deps").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/deps/more").c_str(), 0700), 0);
    for (const std::string& name : {root + "/deps/more/deep.so", root + "/deps/near.so"}) {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fclose(file), 0);
    }
    char path[kPlatformPathBytes];
    const bool near = platformFileInSubfolder(root.c_str(), "near.so", path, sizeof path);
    const std::string near_path = path;
    const bool deep = platformFileInSubfolder(root.c_str(), "deep.so", path, sizeof path);
    std::remove((root + "/deps/more/deep.so").c_str());
    std::remove((root + "/deps/near.so").c_str());
    rmdir((root + "/deps/more").c_str());
    rmdir((root + "/deps").c_str());
    rmdir(root.c_str());
    EXPECT_TRUE(near);
    EXPECT_EQ(near_path, root + "/deps/near.so");
    EXPECT_FALSE(deep);
}

}  // namespace
