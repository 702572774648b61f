#include "guarded_buffer.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define THERMAL_SIM_UNPOISON(address, size) __asan_unpoison_memory_region(address, size)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define THERMAL_SIM_UNPOISON(address, size) __asan_unpoison_memory_region(address, size)
#endif
#endif
#ifndef THERMAL_SIM_UNPOISON
#define THERMAL_SIM_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace {

// Inaccessible bytes after the buffer: more than a whole frame, so that every byte a copy of a
// frame from the buffer could reach is ours and faults. A sanitizer's checked copy looks at the
// whole range before it reads any of it, and must find none of some other allocation's memory.
constexpr size_t kGuardBytes = 64 * 1024;

}  // namespace

uint8_t* guardedBuffer(size_t size) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t guard = (kGuardBytes + page - 1) / page * page;
    auto* base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, page + guard, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection;
    if (base == nullptr || !VirtualProtect(base + page, guard, PAGE_NOACCESS, &old_protection)) {
        std::abort();
    }
#else
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t guard = (kGuardBytes + page - 1) / page * page;
    void* mapping =
        mmap(nullptr, page + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::abort();
    }
    auto* base = static_cast<uint8_t*>(mapping);
    if (mprotect(base + page, guard, PROT_NONE) != 0) {
        std::abort();
    }
    // AddressSanitizer may keep a stale poison for these addresses from an earlier mapping (a
    // thread's stack): its checked copy would report that instead of faulting on the guard.
    THERMAL_SIM_UNPOISON(base, page + guard);
#endif
    if (size > page) {
        std::abort();
    }
    uint8_t* buffer = base + page - size;
    std::memset(buffer, 0x5a, size);
    return buffer;
}
