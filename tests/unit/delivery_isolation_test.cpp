// The library's delivery thread never waits for the main thread's file or console work: while
// the snapshot stage is stuck inside a file write, or a console line is stuck in a full pipe,
// frames go on being counted and stored.
//
// Nothing here is timed. The main thread's work is held inside a write that only the test lets
// go on (a file write stopped by a seccomp filter that hands it to the test, a console line in
// a full pipe that the test alone drains); frames are delivered meanwhile on a thread of their
// own. The one time limit is a guard against a deadlock (a handler that waits for the held
// thread would otherwise hang the test): it is a minute, for a thousand copies.
// Linux only: seccomp's user notification, a thread's state from /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/frame_intake.h"
#include "capture_output.h"
#include "console.h"
#include "platform/process.h"
#include "results/snapshot_files.h"

namespace {

constexpr int kFramesWhileBlocked = 1000;
constexpr auto kDeadlockGuard = std::chrono::minutes(1);

std::vector<uint8_t> uniformFrame(uint8_t value) {
    return std::vector<uint8_t>(kFrameBytes, value);
}

// Nothing holds the store for long here: the limit only guards against a hang.
constexpr uint32_t kStoreWaitGuardMs = 60000;

std::vector<uint8_t> storedFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    FrameStoreCopy copy = {};
    EXPECT_TRUE(copyFrameStore(kStoreWaitGuardMs, frame.data(), &copy));
    return frame;
}

// Fill values of the frames delivered while the main thread is blocked: never 0x11.
uint8_t valueOfFrame(int index) {
    return static_cast<uint8_t>(0x20 + index % 200);
}

// Starts delivering kFramesWhileBlocked uniform frames through onIR on a thread of its own.
std::thread startDelivery(std::promise<void>* all_handled) {
    return std::thread([all_handled] {
        for (int i = 0; i < kFramesWhileBlocked; ++i) {
            std::vector<uint8_t> frame = uniformFrame(valueOfFrame(i));
            onIR(frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);
        }
        all_handled->set_value();
    });
}

// Reads what is left in the pipe until every writer has closed it.
std::vector<uint8_t> drain(int read_end) {
    int flags = fcntl(read_end, F_GETFL);
    fcntl(read_end, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        ssize_t count = read(read_end, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A thread's scheduling state as /proc shows it: 'R' running, 'S' asleep in a blocking call...
char threadState(long thread_id) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread_id) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // "tid (name) S ...": the state follows the last ')'.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Makes every later write() of the calling thread to a descriptor above standard error wait
// until the returned listener lets it go on. Returns -1 when seccomp refuses.
int holdFileWritesOfThisThread() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Waits for the next held write; false once no thread is left to hold.
bool awaitHeldWrite(int listener, uint64_t* id, uint64_t* size = nullptr) {
    pollfd events = {listener, POLLIN, 0};
    if (poll(&events, 1, -1) != 1 || (events.revents & POLLIN) == 0) {
        return false;
    }
    struct seccomp_notif request;
    std::memset(&request, 0, sizeof request);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        return false;
    }
    *id = request.id;
    if (size != nullptr) {
        *size = request.data.args[2];  // write(descriptor, bytes, size)
    }
    return true;
}

void letHeldWriteGoOn(int listener, uint64_t id) {
    struct seccomp_notif_resp response;
    std::memset(&response, 0, sizeof response);
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

class DeliveryIsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetFrameIntake(kLoggedFrames, 0);  // later frames print nothing
    }
};

TEST_F(DeliveryIsolationTest, FramesGoOnWhileTheSnapshotIsStuckInAFileWrite) {
    char directory[] = "delivery_isolation_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    char previous_directory[4096];
    ASSERT_NE(getcwd(previous_directory, sizeof previous_directory), nullptr);
    ASSERT_EQ(chdir(directory), 0);
    platformPrepareProcess();  // a run that starts here saves its files here

    // The snapshot stage's thread, its file writes held from its start; it saves once told to.
    std::promise<std::pair<int, int>> listener_made;  // the listener, or -1 and errno
    std::promise<bool> save;
    std::atomic<bool> snapshot_done{false};
    std::thread snapshot([&listener_made, &save, &snapshot_done] {
        const int listener = holdFileWritesOfThisThread();
        listener_made.set_value({listener, errno});
        if (save.get_future().get()) {
            saveSnapshotFiles(storedFrame().data());
        }
        snapshot_done = true;
    });
    const std::pair<int, int> made = listener_made.get_future().get();
    const int listener = made.first;
    if (listener < 0) {
        save.set_value(false);
        snapshot.join();
        EXPECT_EQ(chdir(previous_directory), 0);
        EXPECT_EQ(rmdir(directory), 0);
        GTEST_SKIP() << "skipped: holding the snapshot's file write needs seccomp's user "
                        "notification (Linux 5.5 or later), which this system refuses: "
                     << std::strerror(made.second);
    }

    std::vector<uint8_t> snapshot_frame = uniformFrame(0x11);
    onIR(snapshot_frame.data(), kFrameWidth, kFrameHeight, kFrameChannels);

    beginCapture();
    save.set_value(true);
    // The snapshot stage has taken its copy and is inside the bitmap's first write, which
    // cannot end before the test lets it.
    uint64_t held_write = 0;
    uint64_t held_size = 0;
    bool writing = awaitHeldWrite(listener, &held_write, &held_size);
    // Any other write of that thread's (none is expected) goes on: the bitmap's header is the
    // one that proves the copy was taken.
    while (writing && held_size != kBmpHeaderBytes) {
        letHeldWriteGoOn(listener, held_write);
        writing = awaitHeldWrite(listener, &held_write, &held_size);
    }

    std::promise<void> all_handled;
    std::thread delivery = startDelivery(&all_handled);
    const bool delivered =
        all_handled.get_future().wait_for(kDeadlockGuard) == std::future_status::ready;
    const bool snapshot_still_writing = !snapshot_done;
    const int32_t count_while_writing = g_frame_count.load();
    const std::vector<uint8_t> latest_while_writing =
        delivered ? storedFrame() : std::vector<uint8_t>();

    if (writing) {
        letHeldWriteGoOn(listener, held_write);
        while (awaitHeldWrite(listener, &held_write)) {
            letHeldWriteGoOn(listener, held_write);
        }
    }
    snapshot.join();
    delivery.join();
    close(listener);
    const std::string output = endCapture();

    ASSERT_TRUE(writing);
    ASSERT_TRUE(delivered) << "delivery waited for the snapshot stage's file write";
    EXPECT_TRUE(snapshot_still_writing);
    EXPECT_EQ(count_while_writing, kLoggedFrames + 1 + kFramesWhileBlocked);
    EXPECT_EQ(latest_while_writing, uniformFrame(valueOfFrame(kFramesWhileBlocked - 1)));

    // Both files hold the frame copied before the writing began, whole.
    const std::vector<uint8_t> bitmap = readFile(kBitmapFileName);
    ASSERT_EQ(bitmap.size(), kBmpHeaderBytes + kFrameBytes);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.begin() + kBmpHeaderBytes, bitmap.end()), snapshot_frame);
    EXPECT_EQ(readFile(kRawFileName), snapshot_frame);
    EXPECT_EQ(output, "saved official_render.bmp\n");

    std::remove(kBitmapFileName);
    std::remove(kRawFileName);
    EXPECT_EQ(chdir(previous_directory), 0);
    platformPrepareProcess();
    EXPECT_EQ(rmdir(directory), 0);
}

TEST_F(DeliveryIsolationTest, FramesGoOnWhileAConsoleLineIsStuckInAFullPipe) {
    // Standard output becomes a pipe filled to the brim, so the next console line blocks until
    // the test reads.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    const char filler[4096] = {};
    size_t filled = 0;
    for (ssize_t count; (count = write(ends[1], filler, sizeof filler)) > 0;) {
        filled += static_cast<size_t>(count);
    }
    ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK), 0);
    const int saved_stdout = redirectDescriptor(1, ends[1]);
    ASSERT_GE(saved_stdout, 0);
    close(ends[1]);

    std::atomic<long> printer_id{0};
    std::atomic<bool> printed{false};
    std::thread printer([&printer_id, &printed] {
        printer_id = static_cast<long>(syscall(SYS_gettid));
        consolePrint("received %d IR frames in %.1fs\n", 30, 1.2);
        printed = true;
    });
    // Once it has started, the printer sleeps only in the write to the full pipe.
    while (!printed && (printer_id.load() == 0 || threadState(printer_id.load()) != 'S')) {
        std::this_thread::yield();
    }

    std::promise<void> all_handled;
    std::thread delivery = startDelivery(&all_handled);
    const bool delivered =
        all_handled.get_future().wait_for(kDeadlockGuard) == std::future_status::ready;
    const bool printer_still_blocked = !printed;
    const int32_t count_while_blocked = g_frame_count.load();

    // Give standard output back before anything can report a failure on it.
    restoreDescriptor(1, saved_stdout);
    const std::vector<uint8_t> written = drain(ends[0]);
    close(ends[0]);
    printer.join();
    delivery.join();

    ASSERT_TRUE(delivered) << "delivery waited for a console line of another thread";
    EXPECT_TRUE(printer_still_blocked);
    EXPECT_EQ(count_while_blocked, kLoggedFrames + kFramesWhileBlocked);
    EXPECT_EQ(storedFrame(), uniformFrame(valueOfFrame(kFramesWhileBlocked - 1)));
    const std::string line(written.begin() + static_cast<std::ptrdiff_t>(filled), written.end());
    EXPECT_EQ(line, "received 30 IR frames in 1.2s\n");
}

}  // namespace
