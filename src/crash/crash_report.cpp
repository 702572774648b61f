#include "crash/crash_report.h"

#include <atomic>
#include <cstring>

#include "capture/frame_intake.h"
#include "crash/crash_exceptions.h"
#include "crash/crash_line.h"
#include "platform/clock.h"
#include "platform/worker_process.h"

namespace {

// Set once, before the library is loaded; what they point to is filled in as the run goes.
const LibraryMap* g_library = nullptr;
CurrentCallName g_current_call = nullptr;
CrashAftermath g_aftermath = nullptr;
// Lock-free, so the handler may set it: a report (and a minidump) can take long.
std::atomic<bool> g_crash_being_reported{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");
// When the report last went on (began, wrote a line, had its dump), and whether it waits for the
// dump, which the platform bounds itself (the guardian writing it may suspend every thread here,
// the watchdog's too, for as long as it takes).
std::atomic<uint32_t> g_crash_report_moved_ms{0};
std::atomic<bool> g_crash_dump_awaited{false};
// The crash's frames as the guardian named them: one report a process, so one place.
NamedFrames g_named_frames;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "set inside a signal handler");

void noteReportMoved() {
    g_crash_report_moved_ms.store(platformTickMs());
}

void writeReportLine(ReportLine* line) {
    writeLine(line);
    noteReportMoved();
}

const char* accessName(CrashAccess access) {
    switch (access) {
        case CrashAccess::read:
            return " (a read)";
        case CrashAccess::write:
            return " (a write)";
        case CrashAccess::execute:
            return " (an instruction fetch)";
        case CrashAccess::unknown:
            break;
    }
    return "";
}

// Inside the library, ", 0x3b past Start, the nearest export below it": no function's name, only
// the export nearest below.
void addNearestExport(ReportLine* line, uintptr_t address) {
    const char* export_name = nullptr;
    uintptr_t offset = 0;
    if (g_library == nullptr || !exportBelow(*g_library, address, &export_name, &offset)) {
        return;
    }
    if (export_name == nullptr) {
        add(line,
            ", in a function the library does not export (it lies before every export the "
            "harness binds)");
        return;
    }
    add(line, ", ");
    addHex(line, offset);
    add(line, " past ");
    add(line, export_name);
    add(line, ", the nearest export below it");
}

// "libThermalSDK.so+0x1a2b", and inside the library the nearest export below it.
void addInstruction(ReportLine* line, uintptr_t address) {
    if (address == 0) {
        add(line, "unknown");
        return;
    }
    const char* module = nullptr;
    uintptr_t base = 0;
    if (!platformModuleOfAddress(address, &module, &base)) {
        addHex(line, address);
        // Where the library lay when it was bound, and no module lies now: it unloaded itself
        // (FreeLibraryAndExitThread, dlclose) and was called after.
        const bool in_unloaded_library =
            g_library != nullptr && address >= g_library->start && address < g_library->end;
        add(line, in_unloaded_library ? ", in code the library unloaded"
                                      : ", in no module loaded when the library was");
        return;
    }
    add(line, module);
    add(line, "+");
    addHex(line, address - base);
    addNearestExport(line, address);
}

// "libThermalSDK.so+0x1142, decode_row+0x12 (frame_decode.c:214)": a place the guardian named.
// Without a function, the nearest export as the harness's own words give it.
void addNamedPlace(ReportLine* line, const NamedFrame& frame) {
    if (frame.module[0] == '\0') {
        addInstruction(line, frame.address);
        return;
    }
    addPrintable(line, frame.module);
    add(line, "+");
    addHex(line, frame.module_offset);
    if (frame.function[0] == '\0') {
        addNearestExport(line, frame.address);
        return;
    }
    add(line, ", ");
    addPrintable(line, frame.function);
    add(line, "+");
    addHex(line, frame.function_offset);
    if (frame.file[0] != '\0') {
        add(line, " (");
        addPrintable(line, frame.file);
        add(line, ":");
        addDecimal(line, frame.line);
        add(line, ")");
    }
}

// The faulting instruction and the calls that led to it, named by the guardian from the modules'
// symbols where it could; otherwise the harness's own places, and a line that says why.
void writePlaces(const PlatformCrash& crash) {
    ReportLine line = {};
    uintptr_t addresses[kMaxNamedFrames] = {};
    addresses[0] = crash.instruction_address;
    for (int i = 0; i < crash.frame_count; ++i) {
        addresses[i + 1] = crash.frames[i];
    }
    // The guardian's work is waited for as the dump is: the platform bounds it.
    g_crash_dump_awaited.store(true);
    const bool named = crash.instruction_address != 0 &&
                       platformGuardianNamesFrames(crash.thread_id, addresses,
                                                   crash.frame_count + 1, &g_named_frames);
    noteReportMoved();
    g_crash_dump_awaited.store(false);
    if (!named) {
        add(&line, "the faulting instruction: ");
        addInstruction(&line, crash.instruction_address);
        writeReportLine(&line);
        for (int i = 0; i < crash.frame_count; ++i) {
            add(&line, "called from ");
            addInstruction(&line, crash.frames[i]);
            writeReportLine(&line);
        }
        if (crash.instruction_address != 0 && g_named_frames.why_not[0] != '\0') {
            add(&line, "the functions of these places are not named: ");
            addPrintable(&line, g_named_frames.why_not);
            writeReportLine(&line);
        }
        return;
    }
    // An abort or a C++ exception raised in the system's own functions: their frames go, so that
    // the first caller named is the code that raised, as in the harness's own walk.
    int first_caller = 1;
    const NamedFrame& fault = g_named_frames.frames[0];
    const bool aborted = crash.name != nullptr && std::strcmp(crash.name, kAbortName) == 0;
    if (aborted || crash.detail == CrashDetail::cxx_exception ||
        crash.detail == CrashDetail::terminate_without_exception) {
        while (first_caller < g_named_frames.count && fault.module[0] != '\0' &&
               std::strcmp(g_named_frames.frames[first_caller].module, fault.module) == 0) {
            ++first_caller;
        }
    }
    for (int i = 0; i < g_named_frames.count; ++i) {
        if (i > 0 && i < first_caller) {
            continue;
        }
        add(&line, i == 0 ? "the faulting instruction: " : "called from ");
        addNamedPlace(&line, g_named_frames.frames[i]);
        writeReportLine(&line);
    }
    // The library, when its places went unnamed for want of symbols: said once.
    for (int i = 0; i < g_named_frames.count; ++i) {
        const NamedFrame& frame = g_named_frames.frames[i];
        const char* export_name = nullptr;
        uintptr_t offset = 0;
        if (frame.module[0] != '\0' && frame.function[0] == '\0' && !frame.module_has_symbols &&
            g_library != nullptr && exportBelow(*g_library, frame.address, &export_name, &offset)) {
            add(&line, "no symbols were found for ");
            addPrintable(&line, frame.module);
            add(&line,
                " beyond its exports (none in the file, and no debug file found for it): a "
                "place in it is told by the nearest export below it");
            writeReportLine(&line);
            return;
        }
    }
}

// A fault inside the frame handler's copy of a frame: the library declared 160 x 120 x 3 and
// handed a buffer shorter than that. The handler marks the frame it copies, at no cost.
void addFrameCopyFault(ReportLine* line, const PlatformCrash& crash) {
    const uintptr_t copied = reinterpret_cast<uintptr_t>(frameBeingCopied());
    if (copied == 0 || !crash.has_data_address || crash.data_address < copied ||
        crash.data_address - copied >= kFrameBytes) {
        return;
    }
    add(line,
        "the crash was inside the harness's frame handler, copying a frame the library "
        "declared as ");
    addDecimal(line, static_cast<uint64_t>(kFrameWidth));
    add(line, " x ");
    addDecimal(line, static_cast<uint64_t>(kFrameHeight));
    add(line, " x ");
    addDecimal(line, static_cast<uint64_t>(kFrameChannels));
    add(line, ": the library's buffer was shorter than the ");
    addDecimal(line, kFrameBytes);
    add(line, " bytes it declared");
    writeReportLine(line);
}

// "send this run's output and thermal_sdk_harness.dmp to the library's vendor", without the dump
// where none was written.
void addSendToVendor(ReportLine* line, CrashDump dump) {
    add(line, "send this run's output");
    if (dump == CrashDump::written) {
        add(line, " and ");
        add(line, kCrashDumpName);
    }
    add(line, " to the library's vendor");
}

// The library's file name as loaded ("ThermalSDK.dll"), or "the library" before it is.
void addLibraryName(ReportLine* line) {
    const char* name = nullptr;
    uintptr_t base = 0;
    if (g_library != nullptr && g_library->end.load(std::memory_order_acquire) != 0 &&
        platformModuleOfAddress(g_library->start.load(std::memory_order_acquire), &name, &base)) {
        add(line, name);
    } else {
        add(line, "the library");
    }
}

// The report's last line: what to do. A DLL the library delay-loads is the user's to put in
// place; anything else is the vendor's to look into.
void writeWhatToDo(const PlatformCrash& crash, CrashDump dump) {
    ReportLine line = {};
    if (crash.detail == CrashDetail::delay_loaded_dll_missing) {
        add(&line, "put the SDK's ");
        addPrintable(&line, crash.dll != nullptr ? crash.dll : "?");
        add(&line, " beside ");
        addLibraryName(&line);
        add(&line, " and run again; if the SDK has none, ");
    } else if (crash.detail == CrashDetail::delay_loaded_function_missing) {
        add(&line, "put the ");
        addPrintable(&line, crash.dll != nullptr ? crash.dll : "?");
        add(&line, " that came with the SDK beside ");
        addLibraryName(&line);
        add(&line, " and run again: this one is another version; if it is that one, ");
    }
    addSendToVendor(&line, dump);
    writeReportLine(&line);
}

}  // namespace

void setCrashContext(const LibraryMap* library, CurrentCallName current_call) {
    g_library = library;
    g_current_call = current_call;
}

void reportCrashes(const LibraryMap* library, CurrentCallName current_call,
                   CrashAftermath aftermath) {
    setCrashContext(library, current_call);
    g_aftermath = aftermath;
    platformHandleCrashes(reportCrash);
}

bool exportBelow(const LibraryMap& library, uintptr_t address, const char** name,
                 uintptr_t* offset) {
    // The end first: once it is set, the start and the exports are too (LibraryMap).
    const uintptr_t end = library.end.load(std::memory_order_acquire);
    const uintptr_t start = library.start.load(std::memory_order_acquire);
    if (address < start || address >= end) {
        return false;
    }
    *name = nullptr;
    uintptr_t nearest = 0;
    for (size_t i = 0; i < library.export_count; ++i) {
        const uintptr_t bound = library.exports[i].address;
        if (bound >= start && bound <= address && bound >= nearest) {
            nearest = bound;
            *name = library.exports[i].name;
        }
    }
    *offset = address - nearest;
    return true;
}

bool crashBeingReported() {
    return g_crash_being_reported.load();
}

void noteCrashBeingReported(bool reported) {
    noteReportMoved();
    g_crash_dump_awaited.store(false);
    g_crash_being_reported.store(reported);
}

uint32_t crashReportStuckMs() {
    if (g_crash_dump_awaited.load()) {
        return 0;
    }
    const uint32_t stuck_ms =
        static_cast<uint32_t>(platformTickMs() - g_crash_report_moved_ms.load());
    return stuck_ms > 0x80000000u ? 0 : stuck_ms;  // moved just now, after the tick was read
}

void reportCrash(const PlatformCrash& crash) {
    noteCrashBeingReported(true);
    // As the crash came: the library's other threads may go on delivering while the guardian
    // names the places.
    const int32_t frames = g_frame_count.load();
    ReportLine line = {};
    add(&line, "the process crashed: ");
    add(&line, crash.name != nullptr ? crash.name : "an unknown fault");
    if (crash.code_kind == CrashCodeKind::signal) {
        add(&line, " (signal ");
        addDecimal(&line, crash.code);
    } else {
        add(&line, " (exception ");
        addHex(&line, crash.code);
    }
    add(&line, ")");
    if (crash.description != nullptr) {
        add(&line, ", ");
        add(&line, crash.description);
    }
    writeReportLine(&line);
    writeExceptionDetails(crash);

    if (crash.has_data_address) {
        add(&line, "the faulting data address: ");
        addHex(&line, crash.data_address);
        add(&line, accessName(crash.access));
        writeReportLine(&line);
    }

    writePlaces(crash);

    add(&line, crash.on_main_thread ? "the crash was on the harness's main thread"
                                    : "the crash was on a thread of the library's own");
    writeReportLine(&line);
    addFrameCopyFault(&line, crash);
    const char* call = g_current_call != nullptr ? g_current_call() : nullptr;
    if (call == nullptr) {
        add(&line, "the harness was in no call of the library");
    } else {
        add(&line, "the harness was calling ");
        add(&line, call);
    }
    writeReportLine(&line);

    addDecimal(&line, static_cast<uint64_t>(frames));
    add(&line, frames == 1 ? " frame had arrived" : " frames had arrived");
    writeReportLine(&line);

    char path[4096] = "";
    char reason[512] = "";
    g_crash_dump_awaited.store(true);
    const CrashDump dump =
        platformWriteCrashDump(kCrashDumpName, path, sizeof path, reason, sizeof reason);
    noteReportMoved();
    g_crash_dump_awaited.store(false);
    if (dump == CrashDump::written) {
        add(&line, "a minidump for the library's vendor: ");
        add(&line, path);
        writeReportLine(&line);
    } else if (dump == CrashDump::failed) {
        add(&line, "could not write the minidump ");
        add(&line, path[0] != '\0' ? path : kCrashDumpName);
        add(&line, ": ");
        add(&line, reason);
        writeReportLine(&line);
    }
    if (g_aftermath != nullptr) {
        g_aftermath();
    }
    writeWhatToDo(crash, dump);
}
