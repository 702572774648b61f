/*
 * Puts back the harness's crash and interruption handlers where the library changed them, and
 * tells each one taken back on standard error. keepHarnessHandlers has the platform layer restore
 * the crash handlers, then the interruption handlers, into one shared array of kMaxTakenBack
 * entries, and nameTakenBack writes one line for each entry, naming a replacement handler by
 * module and offset through writeAddress. Nothing is done while a crash is being reported.
 */
#include "vendor/handler_keeping.h"

#include "console.h"
#include "crash/crash_report.h"
#include "platform/crash.h"
#include "platform/interrupt.h"

namespace {

// "libThermalSDK.so+0x1a2b" where a module loaded when the library was holds `address`.
void writeAddress(uintptr_t address) {
    const char* module = nullptr;
    uintptr_t base = 0;
    // An address of zero, or one that no module holds, is written as a bare hex number instead.
    if (address != 0 && platformModuleOfAddress(address, &module, &base)) {
        consoleWrite(module);
        consoleWriteFormatted("+0x%llx", static_cast<unsigned long long>(address - base));
    } else {
        consoleWriteFormatted("0x%llx", static_cast<unsigned long long>(address));
    }
}

void nameTakenBack(const TakenBack& taken, bool on_main_thread) {
    consoleBeginErrorLine();
    switch (taken.change) {
        case HandlerChange::default_action:
            consoleWriteFormatted("%s's handler was reset by the library (to the default action)",
                                  taken.what);
            break;
        case HandlerChange::ignored:
            consoleWriteFormatted("%s's handler was reset by the library (to ignore the signal)",
                                  taken.what);
            break;
        case HandlerChange::replaced:
            // A `what` that begins with 'S' is followed by "'s handler"; any other is written
            // alone.
            consoleWriteFormatted("%s%s was replaced by the library (with ", taken.what,
                                  taken.what[0] == 'S' ? "'s handler" : "");
            if (taken.replacement == 0) {
                consoleWrite("null");
            } else {
                writeAddress(taken.replacement);
            }
            consoleWrite(")");
            break;
        case HandlerChange::stack_turned_off:
            consoleWriteFormatted("%s was turned off by the library", taken.what);
            break;
        case HandlerChange::blocked:
            // The thread named comes from the caller's flag.
            consoleWriteFormatted("%s was blocked by the library on the %s", taken.what,
                                  on_main_thread ? "main thread" : "watchdog's thread");
            break;
    }
    consoleWrite("; the harness took it back");
    consoleEndLine();
}

}  // namespace

void keepHarnessHandlers(bool on_main_thread) {
    // A crash handler restores the signal's default action to end the process by it.
    if (crashBeingReported()) {
        return;
    }
    TakenBack taken[kMaxTakenBack];
    int count = platformKeepCrashHandlers(on_main_thread, taken, kMaxTakenBack);
    // The interruption handlers fill the entries the crash handlers left, with only the room that
    // remains.
    count += platformKeepInterruptionHandlers(taken + count, kMaxTakenBack - count);
    for (int i = 0; i < count; ++i) {
        nameTakenBack(taken[i], on_main_thread);
    }
}
