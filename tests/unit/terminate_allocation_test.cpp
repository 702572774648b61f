// Measures that the report of an uncaught C++ exception allocates nothing, from the moment
// std::terminate hands over to the harness's handler until the report's last line: naming the
// type, reading the message (the exception thrown again and caught), walking the calls and
// writing the lines. Every allocation of the process is counted by replacing the C library's
// allocation functions; a build with a sanitizer, which replaces them itself, leaves this test
// out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

#include "crash/crash_report.h"
#include "platform/crash.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
std::terminate_handler g_harness_terminate = nullptr;

void noteAllocation() {
    if (g_counting.load()) {
        g_allocations.fetch_add(1);
    }
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, size_t alignment, size_t size) {
    noteAllocation();
    *pointer = __libc_memalign(alignment, size);
    return *pointer != nullptr ? 0 : 12;  // ENOMEM
}
}

namespace {

void reportAndCount(const PlatformCrash& crash) {
    reportCrash(crash);
    g_counting = false;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "allocations during the report: %d\n",
                                     g_allocations.load());
    if (write(STDERR_FILENO, line, static_cast<size_t>(length)) != length) {
        std::_Exit(1);
    }
}

void startCountingThenTerminate() {
    g_counting = true;
    g_harness_terminate();
}

// On a thread of its own, where no one catches it (the death test catches what its statement
// throws).
void throwUncaught() {
    platformHandleCrashes(reportAndCount);
    g_harness_terminate = std::set_terminate(startCountingThenTerminate);
    std::thread([] { throw std::runtime_error("camera not connected"); }).join();
}

TEST(UncaughtCxxException, ReportAllocatesNothing) {
    // The count itself, proven: an allocation while counting is seen. Called through a volatile
    // pointer, since a compiler may drop a malloc whose block is only freed.
    void* (*volatile allocate)(size_t) = std::malloc;
    g_counting = true;
    void* probe = allocate(16);
    g_counting = false;
    std::free(probe);
    ASSERT_EQ(g_allocations.exchange(0), 1);

    EXPECT_EXIT(throwUncaught(), testing::KilledBySignal(SIGABRT),
                "the exception thrown: std::runtime_error: camera not connected\n"
                ".*allocations during the report: 0\n");
}

}  // namespace
