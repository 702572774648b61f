/*
 * Writes the crash report from inside the platform's crash handler, one fact per line. It gives
 * the fault and its code, the exception's details, the faulting data address, the faulting
 * instruction and each caller, the thread, the library call in progress, the number of frames that
 * had arrived, and the outcome of the minidump. A place is named by its module and offset, and
 * inside the library also by the nearest bound export that libraryExportBelow finds. A single
 * ReportLine is reused, since each writeLine empties it.
 */
#include "diagnosis/crash_report.h"

#include "capture/frame_intake.h"
#include "diagnosis/crash_exceptions.h"
#include "diagnosis/crash_line.h"
#include "vendor/binding.h"
#include "vendor/library_call.h"

namespace {

// Returns an empty string for an unknown access, so nothing is added after the address.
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

// "libThermalSDK.so+0x1a2b", and inside the library ", Start+0x3b, the nearest export below it".
void addInstruction(ReportLine* line, uintptr_t address) {
    // An address of 0 means the platform had no address for this place.
    if (address == 0) {
        add(line, "unknown");
        return;
    }
    const char* module = nullptr;
    uintptr_t base = 0;
    // An address in no module is written as raw hex, with no offset.
    if (!platformModuleOfAddress(address, &module, &base)) {
        addHex(line, address);
        add(line, ", in no module loaded when the library was");
        return;
    }
    add(line, module);
    add(line, "+");
    // Gives the offset from the module's base: an address of 0x7f001a2b in a module based at
    // 0x7f000000 prints as "+0x1a2b".
    addHex(line, address - base);
    const char* export_name = nullptr;
    uintptr_t offset = 0;
    // False outside the library, which adds nothing more. Inside it, a null name means the address
    // lies below every bound export.
    if (libraryExportBelow(address, &export_name, &offset)) {
        if (export_name == nullptr) {
            add(line, ", in the library below all the exports the harness binds");
            return;
        }
        add(line, ", ");
        add(line, export_name);
        add(line, "+");
        addHex(line, offset);
        add(line, " (the nearest export below it)");
    }
}

}  // namespace

void reportCrashes() {
    // Makes reportCrash the handler that the platform calls when the process crashes.
    platformHandleCrashes(reportCrash);
}

void reportCrash(const PlatformCrash& crash) {
    ReportLine line = {};
    add(&line, "the process crashed: ");
    add(&line, crash.name != nullptr ? crash.name : "an unknown fault");
    // Signals print in decimal, as in "(signal 11)", and exception codes print in hex.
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
    writeLine(&line);
    writeExceptionDetails(crash);

    if (crash.has_data_address) {
        add(&line, "the faulting data address: ");
        addHex(&line, crash.data_address);
        add(&line, accessName(crash.access));
        writeLine(&line);
    }

    add(&line, "the faulting instruction: ");
    addInstruction(&line, crash.instruction_address);
    writeLine(&line);
    // Callers follow the faulting instruction in the order the platform gave them.
    for (int i = 0; i < crash.frame_count; ++i) {
        add(&line, "called from ");
        addInstruction(&line, crash.frames[i]);
        writeLine(&line);
    }

    add(&line, crash.on_main_thread ? "the crash was on the harness's main thread"
                                    : "the crash was on a thread of the library's own");
    writeLine(&line);
    const LibraryCall call = currentLibraryCall();
    // LibraryCall::none means the main thread was in no library call.
    if (call == LibraryCall::none) {
        add(&line, "the harness was in no call of the library");
    } else {
        add(&line, "the harness was calling ");
        add(&line, libraryCallName(call));
    }
    writeLine(&line);

    const int32_t frames = g_frame_count.load();
    addDecimal(&line, static_cast<uint64_t>(frames));
    add(&line, frames == 1 ? " frame had arrived" : " frames had arrived");
    writeLine(&line);

    char path[4096] = "";
    char reason[512] = "";
    // The platform fills `path` and `reason`. Any outcome other than written or failed adds no
    // line.
    const CrashDump dump =
        platformWriteCrashDump(kCrashDumpName, path, sizeof path, reason, sizeof reason);
    if (dump == CrashDump::written) {
        add(&line, "a minidump for the library's vendor: ");
        add(&line, path);
        writeLine(&line);
    } else if (dump == CrashDump::failed) {
        add(&line, "could not write the minidump ");
        // Falls back to the dump's bare name when the platform gave no path.
        add(&line, path[0] != '\0' ? path : kCrashDumpName);
        add(&line, ": ");
        add(&line, reason);
        writeLine(&line);
    }
}
