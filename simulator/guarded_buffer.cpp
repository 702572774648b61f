#include "guarded_buffer.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

uint8_t* guardedBuffer(size_t size) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    auto* base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old_protection;
    if (base == nullptr || !VirtualProtect(base + page, page, PAGE_NOACCESS, &old_protection)) {
        std::abort();
    }
#else
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::abort();
    }
    auto* base = static_cast<uint8_t*>(mapping);
    if (mprotect(base + page, page, PROT_NONE) != 0) {
        std::abort();
    }
#endif
    if (size > page) {
        std::abort();
    }
    uint8_t* buffer = base + page - size;
    std::memset(buffer, 0x5a, size);
    return buffer;
}
