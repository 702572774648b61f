/*
 * Turns the detail a crash carries into at most one report line, chosen by `crash.detail`: a
 * missing delay-loaded DLL or function, details that could not be read, a thrown C++ type and its
 * message, or a terminate with no exception. Strings that come from crash memory go through
 * addPrintable, and the thrown type is first made readable.
 */
#include "crash/crash_exceptions.h"

#include "crash/crash_line.h"
#include "crash/crash_type_names.h"

namespace {

// Names the function by name, or by its ordinal when the crash gives no name, as in "the function
// with ordinal 7".
void addFunction(ReportLine* line, const PlatformCrash& crash) {
    if (crash.function != nullptr) {
        add(line, "the function ");
        addPrintable(line, crash.function);
    } else {
        add(line, "the function with ordinal ");
        addDecimal(line, crash.ordinal);
    }
}

void addDll(ReportLine* line, const PlatformCrash& crash) {
    // "?" keeps the sentence whole when the DLL's name is null.
    addPrintable(line, crash.dll != nullptr ? crash.dll : "?");
}

}  // namespace

void writeExceptionDetails(const PlatformCrash& crash) {
    ReportLine line = {};
    switch (crash.detail) {
        case CrashDetail::none:
            // Returns before writeLine, so a crash with no details adds no empty line.
            return;
        case CrashDetail::unreadable:
            add(&line,
                "its details could not be read: the exception points to memory that "
                "cannot be read");
            break;
        case CrashDetail::delay_loaded_dll_missing:
            // Gives a line such as "a.dll could not be found: the call to the function f in it
            // failed".
            addDll(&line, crash);
            add(&line, " could not be found: the call to ");
            addFunction(&line, crash);
            add(&line, " in it failed");
            break;
        case CrashDetail::delay_loaded_function_missing:
            addDll(&line, crash);
            add(&line, " lacks ");
            addFunction(&line, crash);
            add(&line, ": the call to it failed");
            break;
        case CrashDetail::cxx_exception: {
            // readableTypeName cuts its result to this buffer's 512 bytes.
            char type[512];
            // Turns a decorated or mangled name such as ".?AVruntime_error@std@@" into
            // "std::runtime_error", and leaves any other name as it stands.
            readableTypeName(crash.thrown_type != nullptr ? crash.thrown_type : "?", type,
                             sizeof type);
            add(&line, "the exception thrown: ");
            addPrintable(&line, type);
            // The message is optional, and the type's line stands without it.
            if (crash.thrown_message != nullptr) {
                add(&line, ": ");
                addPrintable(&line, crash.thrown_message);
            }
            break;
        }
        case CrashDetail::terminate_without_exception:
            add(&line, "no exception was in flight");
            break;
    }
    writeLine(&line);
}
