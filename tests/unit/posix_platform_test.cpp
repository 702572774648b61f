// The POSIX backend's own choice: writes that fail instead of raising a signal that ends the
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_output.h"
#include "platform/files.h"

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
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    ASSERT_EQ(dup2(ends[1], 1), 1);
    close(ends[1]);
    const bool written_on_main_thread = platformWriteStdout("main\n", 5);
    bool written_on_other_thread = true;
    std::thread other([&written_on_other_thread] {
        written_on_other_thread = platformWriteStdout("other\n", 6);
    });
    other.join();
    dup2(saved_stdout, 1);
    close(saved_stdout);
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

}  // namespace
