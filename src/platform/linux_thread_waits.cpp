// Linux backend: where each thread waits, from /proc/self/task/<id>/syscall (the system call it
// is in, by number) and .../wchan (the kernel function it sleeps in). Read with plain system
// calls into buffers of its own: no allocation, no lock of the C library's.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/thread_waits.h"

namespace {

struct SystemCallName {
    long number;
    const char* name;
};

// The calls a thread that hangs is usually found in; others are given by number.
const SystemCallName kSystemCallNames[] = {
    {SYS_read, "read"},
    {SYS_write, "write"},
    {SYS_openat, "openat"},
    {SYS_close, "close"},
    {SYS_ioctl, "ioctl"},
    {SYS_fsync, "fsync"},
    {SYS_fdatasync, "fdatasync"},
    {SYS_flock, "flock"},
    {SYS_fcntl, "fcntl"},
    {SYS_futex, "futex"},
    {SYS_nanosleep, "nanosleep"},
    {SYS_clock_nanosleep, "clock_nanosleep"},
    {SYS_ppoll, "ppoll"},
    {SYS_pselect6, "pselect6"},
    {SYS_epoll_pwait, "epoll_pwait"},
    {SYS_wait4, "wait4"},
    {SYS_waitid, "waitid"},
    {SYS_accept4, "accept4"},
    {SYS_connect, "connect"},
    {SYS_recvfrom, "recvfrom"},
    {SYS_recvmsg, "recvmsg"},
    {SYS_sendto, "sendto"},
    {SYS_sendmsg, "sendmsg"},
    {SYS_rt_sigsuspend, "rt_sigsuspend"},
    {SYS_rt_sigtimedwait, "rt_sigtimedwait"},
    {SYS_msgrcv, "msgrcv"},
    {SYS_semtimedop, "semtimedop"},
    {SYS_io_getevents, "io_getevents"},
    {SYS_sched_yield, "sched_yield"},
    {SYS_mq_timedreceive, "mq_timedreceive"},
#ifdef SYS_poll
    {SYS_poll, "poll"},
#endif
#ifdef SYS_select
    {SYS_select, "select"},
#endif
#ifdef SYS_pause
    {SYS_pause, "pause"},
#endif
#ifdef SYS_epoll_wait
    {SYS_epoll_wait, "epoll_wait"},
#endif
#ifdef SYS_accept
    {SYS_accept, "accept"},
#endif
#ifdef SYS_open
    {SYS_open, "open"},
#endif
#ifdef SYS_semop
    {SYS_semop, "semop"},
#endif
};

const char* systemCallName(long number) {
    for (const SystemCallName& known : kSystemCallNames) {
        if (known.number == number) {
            return known.name;
        }
    }
    return nullptr;
}

// The start of a /proc file of the thread, as text; -1 with errno set when it cannot be read.
ssize_t readTaskFile(unsigned long thread_id, const char* name, char* text, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%lu/%s", thread_id, name);
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    ssize_t length = read(descriptor, text, size - 1);
    const int read_error = errno;
    close(descriptor);  // read only: nothing to lose if it fails
    if (length < 0) {
        errno = read_error;
        return -1;
    }
    text[length] = '\0';
    return length;
}

bool refusal(int error) {
    return error == EACCES || error == EPERM;
}

void sayRefusal(unsigned long thread_id, const char* name, int error, char* reason,
                size_t reason_size) {
    snprintf(reason, reason_size, "/proc/self/task/%lu/%s: %s", thread_id, name, strerror(error));
}

// Reads one thread; false when it has ended meanwhile, or the system refused (`*refused`).
bool readThread(unsigned long thread_id, ThreadWait* wait, bool* refused, char* reason,
                size_t reason_size) {
    char text[256];
    if (readTaskFile(thread_id, "syscall", text, sizeof text) < 0) {
        *refused = refusal(errno);
        if (*refused) {
            sayRefusal(thread_id, "syscall", errno, reason, reason_size);
        }
        return false;
    }
    wait->thread_id = static_cast<uint32_t>(thread_id);
    wait->main_thread = static_cast<long>(thread_id) == getpid();
    wait->system_call_number = -1;
    wait->system_call = nullptr;
    if (strncmp(text, "running", 7) == 0) {
        wait->state = ThreadState::running;
    } else {
        char* end = nullptr;
        const long number = strtol(text, &end, 10);
        wait->state = end == text  ? ThreadState::unknown
                      : number < 0 ? ThreadState::outside_system_call
                                   : ThreadState::in_system_call;
        wait->system_call_number = number;
        wait->system_call = number >= 0 ? systemCallName(number) : nullptr;
    }
    wait->wait_channel[0] = '\0';
    const ssize_t length =
        readTaskFile(thread_id, "wchan", wait->wait_channel, sizeof wait->wait_channel);
    // "0": the thread sleeps nowhere, or the system hides where.
    if (length <= 0 || strcmp(wait->wait_channel, "0") == 0) {
        wait->wait_channel[0] = '\0';
    }
    for (char* c = wait->wait_channel; *c != '\0'; ++c) {
        if (*c == '\n') {
            *c = '\0';
            break;
        }
    }
    return true;
}

}  // namespace

ThreadWaitsTold platformThreadWaits(ThreadWait* waits, int max, int* count, char* reason,
                                    size_t reason_size) {
    *count = 0;
    reason[0] = '\0';
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) {
        snprintf(reason, reason_size, "/proc/self/task: %s", strerror(errno));
        return ThreadWaitsTold::refused;
    }
    const unsigned long self = static_cast<unsigned long>(syscall(SYS_gettid));
    bool refused = false;
    alignas(8) char entries[4096];
    for (;;) {
        const ssize_t got = getdents64(tasks, entries, sizeof entries);
        if (got <= 0 || refused) {
            break;
        }
        for (ssize_t at = 0; at < got && !refused;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            char* end = nullptr;
            const unsigned long thread_id = strtoul(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || thread_id == self) {
                continue;  // "." and "..", and the thread that asks
            }
            if (*count >= max) {
                ++*count;
                continue;
            }
            if (readThread(thread_id, &waits[*count], &refused, reason, reason_size)) {
                ++*count;
            }
        }
    }
    close(tasks);  // read only: nothing to lose if it fails
    return refused ? ThreadWaitsTold::refused : ThreadWaitsTold::told;
}
