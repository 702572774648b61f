// Linux backend: an alternate signal stack for every thread made with pthread_create, the
// library's own included, so that a thread that overflows its stack still runs the crash handler
// (which would otherwise need that very stack, and the process would end without a word); and
// each thread's stack bounds, so that the handler can tell an overflow from another fault.
//
// The program defines pthread_create itself. The dynamic loader looks in the program before any
// library, so a library's calls (std::thread's too) come here; this one calls the next
// definition, the C library's, or a sanitizer's interceptor placed before it. Threads the C
// library makes for itself, and threads made with a raw clone, do not come through here.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux_crash_parts.h"

namespace {

typedef int (*CreateThread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<CreateThread> g_next_pthread_create{nullptr};

// Each thread's alternate stack, the size of the main thread's, mapped for it alone above a
// guard page (a handler that overflows it faults rather than writes over other memory), and
// unmapped when the thread ends. A thread whose mapping fails starts all the same, without one.
constexpr size_t kAlternateStackBytes = 64 * 1024;
// Below the guard pages, how far a fault still counts as the stack's overflow: a frame larger
// than the guard steps over it (further down lies unmapped memory, or another thread's stack,
// whose own guard page is there).
constexpr uintptr_t kOverflowReach = 64 * 1024;

// A thread's stack, from its lowest usable address up; its guard pages lie just below.
struct ThreadStack {
    bool known;
    uintptr_t lowest;
    uintptr_t guard_bytes;
};
// Each thread's own, in the program itself: the signal handler reads it with no call at all.
thread_local ThreadStack g_thread_stack = {};

// What the new thread is to run, written at the bottom of its alternate stack's mapping and
// read back before that stack is turned on.
struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// Asked of the system before any signal handler reads it: sysconf is no async-signal-safe call.
std::atomic<size_t> g_page_bytes{0};

size_t pageBytes() {
    size_t bytes = g_page_bytes.load();
    if (bytes == 0) {
        bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        g_page_bytes.store(bytes);
    }
    return bytes;
}

size_t mappingBytes() {
    return pageBytes() + kAlternateStackBytes;
}

CreateThread nextPthreadCreate() {
    CreateThread next = g_next_pthread_create.load();
    if (next == nullptr) {
        // Only when a thread is made before the crash handler's install: dlsym may take the
        // loader's lock, so it is asked once, early.
        next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
        g_next_pthread_create.store(next);
    }
    return next;
}

void noteThreadStack() {
    pageBytes();
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    void* lowest = nullptr;
    size_t size = 0;
    size_t guard = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 &&
        pthread_attr_getguardsize(&attributes, &guard) == 0) {
        g_thread_stack = {true, reinterpret_cast<uintptr_t>(lowest), guard};
    }
    pthread_attr_destroy(&attributes);
}

// Runs as the thread ends, however it ends: a return, pthread_exit or a cancellation.
void releaseAlternateStack(void* mapping) {
    void* stack = static_cast<char*>(mapping) + pageBytes();
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
        if ((current.ss_flags & SS_ONSTACK) != 0) {
            return;  // a handler runs on it (and ends the thread from there): left mapped
        }
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(mapping, mappingBytes());
}

void* startWithAlternateStack(void* mapping) {
    char* stack = static_cast<char*>(mapping) + pageBytes();
    const ThreadStart start = *reinterpret_cast<ThreadStart*>(stack);
    noteThreadStack();
    // A sanitizer gives each thread an alternate stack of its own before this runs: it stays.
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t alternate = {};
        alternate.ss_sp = stack;
        alternate.ss_size = kAlternateStackBytes;
        sigaltstack(&alternate, nullptr);
    }
    void* result = nullptr;
    pthread_cleanup_push(releaseAlternateStack, mapping);
    result = start.routine(start.argument);
    pthread_cleanup_pop(1);
    return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) noexcept {
    const CreateThread next = nextPthreadCreate();
    if (next == nullptr) {
        return EAGAIN;
    }
    void* mapping =
        mmap(nullptr, mappingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return next(thread, attributes, routine, argument);
    }
    mprotect(mapping, pageBytes(), PROT_NONE);
    *reinterpret_cast<ThreadStart*>(static_cast<char*>(mapping) + pageBytes()) = {routine,
                                                                                  argument};
    const int result = next(thread, attributes, startWithAlternateStack, mapping);
    if (result != 0) {
        munmap(mapping, mappingBytes());
    }
    return result;
}

void prepareThreadStacks() {
    nextPthreadCreate();
    noteThreadStack();
}

bool stackOverflowAt(uintptr_t address) {
    const ThreadStack& stack = g_thread_stack;
    if (!stack.known) {
        return false;
    }
    const uintptr_t reach = stack.guard_bytes + kOverflowReach;
    const uintptr_t from = stack.lowest > reach ? stack.lowest - reach : 0;
    // The main thread's lowest address is the limit of its growth (the stack size limit): the
    // fault that meets it lies just below, as on a guard page.
    return address >= from && address < stack.lowest;
}
