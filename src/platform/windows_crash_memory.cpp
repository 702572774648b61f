// Windows backend: reading memory a crashed library points to, only where VirtualQuery finds it
// committed and readable, so that a bad pointer gives "could not be read", never a second fault
// inside the exception filter.
#include "platform/windows_crash_parts.h"

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// How many bytes from `address` on are readable in its region: 0 when none.
size_t readableInRegion(uintptr_t address) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
        return 0;
    }
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
        (region.Protect & kReadable) == 0) {
        return 0;
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    return end > address ? end - address : 0;
}

}  // namespace

bool readableMemory(uintptr_t address, size_t size) {
    if (address == 0 || address + size < address) {
        return false;
    }
    while (size > 0) {
        const size_t readable = readableInRegion(address);
        if (readable == 0) {
            return false;
        }
        const size_t taken = readable < size ? readable : size;
        address += taken;
        size -= taken;
    }
    return true;
}

bool readMemory(uintptr_t address, void* out, size_t size) {
    if (!readableMemory(address, size)) {
        return false;
    }
    CopyMemory(out, reinterpret_cast<const void*>(address), size);
    return true;
}

bool readText(uintptr_t address, char* out, size_t out_size) {
    if (out_size == 0 || address == 0) {
        return false;
    }
    size_t length = 0;
    while (length + 1 < out_size) {
        size_t readable = readableInRegion(address + length);
        if (readable == 0) {
            out[length] = '\0';
            return false;
        }
        const char* text = reinterpret_cast<const char*>(address + length);
        for (size_t i = 0; i < readable && length + 1 < out_size; ++i, ++length) {
            out[length] = text[i];
            if (text[i] == '\0') {
                return true;
            }
        }
    }
    out[length] = '\0';
    return true;
}
