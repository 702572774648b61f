// Linux backend: a C++ exception that no one catches, reported from std::terminate. The library
// shares the harness's C++ runtime (libstdc++.so), so its uncaught exceptions end here.
//
// The one place the harness uses exceptions: the exception in flight is thrown again and caught
// as std::exception, to read its message, and only when it is one of the runtime's own
// standard exceptions, whose what() returns what they hold. A class of the library's own may
// compute its message with its own code, which a crash report must not run: its type alone is
// named. Nothing here allocates.
#include <cxxabi.h>
#include <signal.h>
#include <unwind.h>

#include <any>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

#include "platform/crash.h"
#include "platform/crash_call_frames.h"
#include "platform/linux_crash_parts.h"
#include "platform/posix_signal_end.h"
#include "platform/process.h"

namespace {

const char kUncaught[] = "a C++ exception thrown and never caught (std::terminate)";
const char kNoException[] = "std::terminate was called";

std::terminate_handler g_previous_terminate = nullptr;
char g_message[1024];

const std::type_info* const kStandardExceptions[] = {
    &typeid(std::exception),
    &typeid(std::bad_exception),
    &typeid(std::bad_alloc),
    &typeid(std::bad_array_new_length),
    &typeid(std::bad_cast),
    &typeid(std::bad_typeid),
    &typeid(std::bad_weak_ptr),
    &typeid(std::bad_function_call),
    &typeid(std::bad_optional_access),
    &typeid(std::bad_variant_access),
    &typeid(std::bad_any_cast),
    &typeid(std::logic_error),
    &typeid(std::domain_error),
    &typeid(std::invalid_argument),
    &typeid(std::length_error),
    &typeid(std::out_of_range),
    &typeid(std::future_error),
    &typeid(std::runtime_error),
    &typeid(std::range_error),
    &typeid(std::overflow_error),
    &typeid(std::underflow_error),
    &typeid(std::system_error),
    &typeid(std::ios_base::failure),
    &typeid(std::filesystem::filesystem_error),
};

bool isStandardException(const std::type_info& type) {
    for (const std::type_info* standard : kStandardExceptions) {
        if (type == *standard) {
            return true;
        }
    }
    return false;
}

void copyMessage(const char* message) {
    size_t length = 0;
    while (message != nullptr && message[length] != '\0' && length + 1 < sizeof g_message) {
        g_message[length] = message[length];
        ++length;
    }
    g_message[length] = '\0';
}

void describeCurrentException(PlatformCrash* crash) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        crash->detail = CrashDetail::terminate_without_exception;
        crash->description = kNoException;
        return;
    }
    crash->detail = CrashDetail::cxx_exception;
    crash->description = kUncaught;
    crash->thrown_type = type->name();
    if (!isStandardException(*type)) {
        return;
    }
    try {
        throw;
    } catch (const std::exception& error) {
        copyMessage(error.what());
        crash->thrown_message = g_message;
    } catch (...) {
    }
}

uintptr_t addressOf(void (*function)()) {
    return reinterpret_cast<uintptr_t>(function);
}

// Whether `address` lies in the module of this handler and of the walk it calls, the harness's
// own: any frame of the harness's counts as the handler's, not only theirs.
bool inHandler(uintptr_t address);

// The C++ runtime's terminate and throw (or a sanitizer's interceptor of it), the unwinder, and
// the C library's abort.
bool inRaiseModule(uintptr_t address) {
    const uintptr_t raisers[] = {
        addressOf(std::terminate),
        reinterpret_cast<uintptr_t>(&abi::__cxa_throw),
        reinterpret_cast<uintptr_t>(&_Unwind_RaiseException),
        addressOf(std::abort),
    };
    for (uintptr_t raiser : raisers) {
        if (inSameModule(address, raiser)) {
            return true;
        }
    }
    return false;
}

void reportTermination() {
    if (!claimCrashReport()) {
        waitForTheReportingThread(SIGABRT);
    }
    PlatformCrash crash = {};
    describeCrashSignal(SIGABRT, &crash);
    describeCurrentException(&crash);
    uintptr_t walked[64];
    const int count = walkCallStack(walked, sizeof walked / sizeof walked[0]);
    takeCallFrames(walked, count, inHandler, inRaiseModule, &crash);
    deliverCrashReport(&crash);
}

[[noreturn]] void onTerminate() {
    // A child the library forked ends as it would have without the harness.
    if (platformInHarnessProcess()) {
        reportTermination();
    }

    // The report is made: the abort that follows goes straight to its default action. The
    // runtime's own handler has its say first (libstdc++'s names the exception again).
    restoreDefaultAction(SIGABRT);
    if (g_previous_terminate != nullptr) {
        g_previous_terminate();
    }
    std::abort();
}

bool inHandler(uintptr_t address) {
    return inSameModule(address, addressOf(onTerminate));
}

}  // namespace

void reportUncaughtCxxExceptions() {
    g_previous_terminate = std::set_terminate(onTerminate);
}
