// Windows backend: what a delay-load failure's or a Visual C++ exception's record points to,
// read by the x64 layouts below, every pointer checked before it is followed. None of the
// library's code is called: a Visual C++ std::exception holds its message, so it is read, never
// asked for.
#include "platform/windows_crash_parts.h"

namespace {

// DelayLoadInfo, which the delay-load helper's exception points to (its first parameter):
// the DLL's name at 24, then how the function is known (a BOOL "by name" at 32) and the name's
// pointer or the ordinal at 40.
constexpr size_t kDelayLoadInfoSize = 48;
constexpr size_t kDelayLoadDllName = 24;
constexpr size_t kDelayLoadByName = 32;
constexpr size_t kDelayLoadFunction = 40;

// A Visual C++ throw on x64: its parameters are the magic number, the thrown object, its
// ThrowInfo and the image base that the ThrowInfo's 32-bit offsets (RVAs) count from.
constexpr ULONG_PTR kThrowMagics[] = {0x19930520, 0x19930521, 0x19930522};
constexpr DWORD kThrowParameters = 4;
// ThrowInfo: the RVA of the catchable-type array at 12.
constexpr size_t kThrowInfoCatchableTypes = 12;
// Catchable-type array: a count, then the RVAs of the catchable types, the thrown type first.
constexpr size_t kCatchableTypeArrayTypes = 4;
constexpr int32_t kMaxCatchableTypes = 64;
// Catchable type: the RVA of its type descriptor at 4.
constexpr size_t kCatchableTypeDescriptor = 4;
// Type descriptor: two pointers, then the decorated name.
constexpr size_t kTypeDescriptorName = 16;
// std::exception: a vtable pointer, then a pointer to the message (then a flag).
constexpr size_t kExceptionMessage = 8;
constexpr char kStdExceptionName[] = ".?AVexception@std@@";

char g_dll[512];
char g_function[512];
char g_type[1024];
char g_message[1024];

uint32_t load32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t load64(const uint8_t* bytes) {
    return load32(bytes) | static_cast<uint64_t>(load32(bytes + 4)) << 32;
}

bool readPointer(uintptr_t address, uintptr_t* value) {
    uint8_t bytes[8];
    if (!readMemory(address, bytes, sizeof bytes)) {
        return false;
    }
    *value = static_cast<uintptr_t>(load64(bytes));
    return true;
}

// The address an RVA at `address` leads to.
bool readRva(uintptr_t address, uintptr_t image_base, uintptr_t* target) {
    uint8_t bytes[4];
    if (!readMemory(address, bytes, sizeof bytes)) {
        return false;
    }
    *target = image_base + static_cast<uintptr_t>(static_cast<int32_t>(load32(bytes)));
    return true;
}

bool sameText(const char* first, const char* second) {
    while (*first != '\0' && *first == *second) {
        ++first;
        ++second;
    }
    return *first == *second;
}

bool readDelayLoad(const EXCEPTION_RECORD& record, PlatformCrash* crash) {
    uint8_t info[kDelayLoadInfoSize];
    if (record.NumberParameters < 1 ||
        !readMemory(static_cast<uintptr_t>(record.ExceptionInformation[0]), info, sizeof info) ||
        !readText(static_cast<uintptr_t>(load64(info + kDelayLoadDllName)), g_dll, sizeof g_dll)) {
        return false;
    }
    crash->dll = g_dll;
    if (load32(info + kDelayLoadByName) != 0) {
        if (!readText(static_cast<uintptr_t>(load64(info + kDelayLoadFunction)), g_function,
                      sizeof g_function)) {
            return false;
        }
        crash->function = g_function;
    } else {
        crash->ordinal = load32(info + kDelayLoadFunction);
    }
    crash->detail = record.ExceptionCode == kDelayLoadDllMissing
                        ? CrashDetail::delay_loaded_dll_missing
                        : CrashDetail::delay_loaded_function_missing;
    return true;
}

bool readVisualCppException(const EXCEPTION_RECORD& record, PlatformCrash* crash) {
    if (record.NumberParameters != kThrowParameters) {
        return false;
    }
    bool known_magic = false;
    for (ULONG_PTR magic : kThrowMagics) {
        known_magic = known_magic || record.ExceptionInformation[0] == magic;
    }
    const uintptr_t object = static_cast<uintptr_t>(record.ExceptionInformation[1]);
    const uintptr_t throw_info = static_cast<uintptr_t>(record.ExceptionInformation[2]);
    const uintptr_t image_base = static_cast<uintptr_t>(record.ExceptionInformation[3]);
    uintptr_t types = 0;
    uint8_t count_bytes[4];
    if (!known_magic || !readRva(throw_info + kThrowInfoCatchableTypes, image_base, &types) ||
        !readMemory(types, count_bytes, sizeof count_bytes)) {
        return false;
    }
    const int32_t count = static_cast<int32_t>(load32(count_bytes));
    if (count < 1 || count > kMaxCatchableTypes) {
        return false;
    }
    bool std_exception = false;
    for (int32_t i = 0; i < count; ++i) {
        uintptr_t catchable = 0;
        uintptr_t descriptor = 0;
        char name[sizeof g_type];
        if (!readRva(types + kCatchableTypeArrayTypes + 4 * static_cast<uintptr_t>(i), image_base,
                     &catchable) ||
            !readRva(catchable + kCatchableTypeDescriptor, image_base, &descriptor) ||
            !readText(descriptor + kTypeDescriptorName, name, sizeof name)) {
            return false;
        }
        if (i == 0) {
            CopyMemory(g_type, name, sizeof g_type);
        }
        std_exception = std_exception || sameText(name, kStdExceptionName);
    }
    crash->thrown_type = g_type;
    if (std_exception) {
        // A null message: a std::exception made without one.
        uintptr_t message = 0;
        if (!readPointer(object + kExceptionMessage, &message) ||
            (message != 0 && !readText(message, g_message, sizeof g_message))) {
            return false;
        }
        crash->thrown_message = message != 0 ? g_message : nullptr;
    }
    crash->detail = CrashDetail::cxx_exception;
    return true;
}

}  // namespace

void describeExceptionDetails(const EXCEPTION_RECORD& record, PlatformCrash* crash) {
    bool read = true;
    switch (record.ExceptionCode) {
        case kDelayLoadDllMissing:
        case kDelayLoadFunctionMissing:
            read = readDelayLoad(record, crash);
            break;
        case kVisualCppException:
            read = readVisualCppException(record, crash);
            break;
        default:
            return;
    }
    if (!read) {
        crash->detail = CrashDetail::unreadable;
        crash->dll = nullptr;
        crash->function = nullptr;
        crash->thrown_type = nullptr;
        crash->thrown_message = nullptr;
    }
}
