#include "raised_exceptions.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

// What the harness must name, whoever raises it.
constexpr char kMessage[] = "camera not connected";

void simThrowCppException() {
    throw std::runtime_error(kMessage);
}

#ifdef _WIN32

namespace {

// Visual C++'s records of a throw on x64, written down here by hand, byte offsets only: the
// harness reads them with its own, so that a mistake in either shows.
//
//   ThrowInfo (16 bytes): attributes (u32) at 0, unwind-function RVA at 4, forward-compatibility
//     RVA at 8, catchable-type array RVA at 12
//   catchable-type array: count (i32) at 0, then one catchable type's RVA (i32) each
//   catchable type (28 bytes): properties at 0, type descriptor RVA at 4, this-displacement
//     (3 x i32) at 8, object size at 20, copy-function RVA at 24
//   type descriptor: type_info's vtable pointer at 0, a spare pointer at 8, the decorated name
//     from 16
//   std::exception: vtable pointer at 0, message pointer at 8, owns-message flag at 16
//
// RVAs count from the image base, the exception's fourth parameter: this DLL's own base, as the
// blob lies in its data.
constexpr uint32_t kExceptionCode = 0xE06D7363;
constexpr ULONG_PTR kMagic = 0x19930520;

constexpr size_t kThrowInfo = 0;
constexpr size_t kTypeArray = 16;
constexpr size_t kRuntimeErrorType = 32;
constexpr size_t kExceptionType = 64;
constexpr size_t kRuntimeErrorDescriptor = 96;
constexpr size_t kExceptionDescriptor = 144;
constexpr size_t kThrownObject = 192;
constexpr size_t kMessageText = 224;
constexpr size_t kFakeVtable = 256;
constexpr size_t kBlobSize = 288;

alignas(16) uint8_t g_blob[kBlobSize];

void store32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        g_blob[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void store64(size_t offset, uint64_t value) {
    store32(offset, static_cast<uint32_t>(value));
    store32(offset + 4, static_cast<uint32_t>(value >> 32));
}

void storeText(size_t offset, const char* text) {
    for (size_t i = 0;; ++i) {
        g_blob[offset + i] = static_cast<uint8_t>(text[i]);
        if (text[i] == '\0') {
            return;
        }
    }
}

uintptr_t thisImageBase() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(g_blob), &module);
    return reinterpret_cast<uintptr_t>(module);
}

uintptr_t at(size_t offset) {
    return reinterpret_cast<uintptr_t>(g_blob + offset);
}

uint32_t rva(size_t offset, uintptr_t base) {
    return static_cast<uint32_t>(at(offset) - base);
}

void layOutThrow(uintptr_t base) {
    store32(kThrowInfo + 12, rva(kTypeArray, base));
    store32(kTypeArray, 2);  // the thrown type, then its base
    store32(kTypeArray + 4, rva(kRuntimeErrorType, base));
    store32(kTypeArray + 8, rva(kExceptionType, base));
    store32(kRuntimeErrorType + 4, rva(kRuntimeErrorDescriptor, base));
    store32(kRuntimeErrorType + 20, 24);
    store32(kExceptionType + 4, rva(kExceptionDescriptor, base));
    store32(kExceptionType + 20, 24);
    store64(kRuntimeErrorDescriptor, at(kFakeVtable));
    storeText(kRuntimeErrorDescriptor + 16, ".?AVruntime_error@std@@");
    store64(kExceptionDescriptor, at(kFakeVtable));
    storeText(kExceptionDescriptor + 16, ".?AVexception@std@@");
    // The thrown object's vtable leads to null functions: a reader that called one would crash.
    store64(kThrownObject, at(kFakeVtable));
    store64(kThrownObject + 8, at(kMessageText));
    storeText(kMessageText, kMessage);
}

}  // namespace

void simRaiseVisualCppException(bool unreadable_throw_info) {
    const uintptr_t base = thisImageBase();
    layOutThrow(base);
    ULONG_PTR throw_info = at(kThrowInfo);
    if (unreadable_throw_info) {
        throw_info = reinterpret_cast<ULONG_PTR>(
            VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    }
    const ULONG_PTR parameters[4] = {kMagic, at(kThrownObject), throw_info, base};
    RaiseException(kExceptionCode, EXCEPTION_NONCONTINUABLE, 4, parameters);
}

void simRaiseHeapCorruption() {
    constexpr DWORD kStatusHeapCorruption = 0xC0000374;
    RaiseException(kStatusHeapCorruption, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

namespace {

// A vendor's crash reporter: says that it was called, then lets the crash go on its way.
LONG WINAPI vendorCrashFilter(EXCEPTION_POINTERS*) {
    static const char kCalled[] = "simulated camera: its own crash filter was called\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kCalled, sizeof kCalled - 1, &written, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void simInstallCrashFilter(bool null_filter) {
    SetUnhandledExceptionFilter(null_filter ? nullptr : vendorCrashFilter);
}

#else

void simRaiseVisualCppException(bool) {
    std::fprintf(stderr, "simulated camera: a Visual C++ exception is raised on Windows only\n");
}

void simRaiseHeapCorruption() {
    std::fprintf(stderr, "simulated camera: heap corruption is raised on Windows only\n");
}

void simInstallCrashFilter(bool) {
    std::fprintf(stderr, "simulated camera: a crash filter is installed on Windows only\n");
}

#endif
