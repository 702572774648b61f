#include "ending_faults.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "guarded_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstring>
#endif

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kChannels = 3;
// A page: what a careless library hands over instead of the 57,600 bytes it declares.
constexpr size_t kShortBufferBytes = 4096;
constexpr char kCrashNowFile[] = "crash_now";
constexpr auto kMarkerPoll = std::chrono::milliseconds(10);

#ifdef _WIN32
// The frame to return to, captured before the handler is called: the fault resumes there,
// unwinding nothing (the handler's frames and the exception's own dispatch frames are left
// behind, as a library's catch-all does). Plain Win32, so that every compiler builds it alike.
thread_local CONTEXT* t_recovery = nullptr;
thread_local volatile bool t_recovered = false;

LONG CALLBACK onFault(EXCEPTION_POINTERS* pointers) {
    if (t_recovery == nullptr ||
        pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    *pointers->ContextRecord = *t_recovery;
    t_recovery = nullptr;
    t_recovered = true;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void callCatching(IRFrameHandler handler, const uint8_t* data) {
    CONTEXT recovery;
    void* catcher = AddVectoredExceptionHandler(1, onFault);
    t_recovered = false;
    // Returns a second time, with t_recovered set, when the handler faults.
    RtlCaptureContext(&recovery);
    if (!t_recovered) {
        t_recovery = &recovery;
        handler(data, kWidth, kHeight, kChannels);
    }
    t_recovery = nullptr;
    RemoveVectoredExceptionHandler(catcher);
}
#else
thread_local sigjmp_buf t_recovery;
thread_local bool t_catching = false;
struct sigaction g_previous_action;

void onFault(int, siginfo_t*, void*) {
    if (t_catching) {
        t_catching = false;
        siglongjmp(t_recovery, 1);
    }
    // Not the library's own: the fault comes again, for the handler there was before.
    sigaction(SIGSEGV, &g_previous_action, nullptr);
}

void callCatching(IRFrameHandler handler, const uint8_t* data) {
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous_action);
    t_catching = true;
    if (sigsetjmp(t_recovery, 1) == 0) {
        handler(data, kWidth, kHeight, kChannels);
    }
    t_catching = false;
    sigaction(SIGSEGV, &g_previous_action, nullptr);
}
#endif

bool fileHere(const char* name) {
    std::error_code error;
    return std::filesystem::exists(name, error);
}

bool saveBegun() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name == "official_render.rgb" ||
            (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)) {
            return true;
        }
    }
    return false;
}

#ifdef __linux__
// The calling thread's renames and links wait, from now on, until the listener lets each go on: the
// harness's save is then held with its temporary file complete, for as long as the library
// likes. -1 when the system refuses.
int holdRenamesOfThisThread() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

int g_rename_listener = -1;
// The system call number of the call held last.
int g_last_held_call = -1;

bool awaitHeldRename(uint64_t* id) {
    pollfd events = {g_rename_listener, POLLIN, 0};
    if (poll(&events, 1, -1) != 1 || (events.revents & POLLIN) == 0) {
        return false;
    }
    struct seccomp_notif request;
    std::memset(&request, 0, sizeof request);
    if (ioctl(g_rename_listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        return false;
    }
    *id = request.id;
    g_last_held_call = request.data.nr;
    return true;
}

#endif

void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

}  // namespace

void deliverShortFrame(IRFrameHandler handler, bool caught) {
    const uint8_t* buffer = guardedBuffer(kShortBufferBytes);
    if (caught) {
        callCatching(handler, buffer);
    } else {
        handler(buffer, kWidth, kHeight, kChannels);
    }
}

void closeStandardOutput() {
#ifdef _WIN32
    CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
#else
    close(STDOUT_FILENO);
#endif
}

void closeFolderDescriptors([[maybe_unused]] bool for_a_file) {
#ifndef _WIN32
    constexpr int kHighestLooked = 1024;
    struct stat here;
    if (stat(".", &here) != 0) {
        return;
    }
    for (int descriptor = 3; descriptor < kHighestLooked; ++descriptor) {
        struct stat status;
        if (fstat(descriptor, &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_dev != here.st_dev || status.st_ino != here.st_ino) {
            continue;
        }
        close(descriptor);
        if (for_a_file) {
            open("sdk_settings.cfg", O_RDWR | O_CREAT, 0644);
        } else {
            mkdir("sdk_home", 0755);
            open("sdk_home", O_RDONLY | O_DIRECTORY);
        }
    }
#endif
}

void closeDescriptorsForFiles([[maybe_unused]] bool output_too) {
#ifndef _WIN32
    constexpr int kHighestClosed = 1024;
    if (output_too) {
        close(STDOUT_FILENO);
    }
    for (int descriptor = 3; descriptor < kHighestClosed; ++descriptor) {
        close(descriptor);
    }
    // Left open, as the library's own for as long as it runs.
    open("vendor_settings.cfg", O_RDWR | O_CREAT | O_APPEND, 0644);
    open("vendor_log.txt", O_RDWR | O_CREAT | O_APPEND, 0644);
#endif
}

void maskAllPermissions() {
#ifndef _WIN32
    umask(0777);
#endif
}

void exitOnceASaveBegins(bool at_once) {
    // _Exit: no exit handler of the harness's runs, as with a library killed or ending abruptly.
    static bool s_at_once = false;
    s_at_once = at_once;
#ifdef __linux__
    // Exactly while the file is written whole and not yet in place: the save's first link or
    // rename is held for good, as on a file system that stopped answering.
    g_rename_listener = holdRenamesOfThisThread();
    if (g_rename_listener >= 0) {
        std::thread([] {
            uint64_t held = 0;
            if (awaitHeldRename(&held)) {
                s_at_once ? std::_Exit(3) : std::exit(3);
            }
        }).detach();
        return;
    }
#endif
    // Elsewhere, as soon as one is seen.
    std::thread([] {
        while (!saveBegun()) {
            std::this_thread::yield();
        }
        s_at_once ? std::_Exit(3) : std::exit(3);
    }).detach();
}

void exitAtTheSavesFirstRename() {
#ifdef __linux__
    g_rename_listener = holdRenamesOfThisThread();
    if (g_rename_listener < 0) {
        return;
    }
    std::thread([] {
        uint64_t held = 0;
        while (awaitHeldRename(&held)) {
            struct seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = held;
            // A link goes on as if nothing held it; the rename that follows it is the end.
            if (g_last_held_call != __NR_linkat) {
                std::_Exit(3);
            }
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(g_rename_listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }).detach();
#endif
}

void crashThreadsOnSignal(int count) {
    for (int thread = 0; thread < count; ++thread) {
        std::thread([] {
            while (!fileHere(kCrashNowFile)) {
                std::this_thread::sleep_for(kMarkerPoll);
            }
            writeThroughNull();
        }).detach();
    }
}
