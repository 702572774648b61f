#include "platform/linux_frame_names.h"

#include <elfutils/libdwfl.h>
#include <errno.h>
#include <gelf.h>
#include <stdio.h>
#include <string.h>

namespace {

// Separate debug files are looked for where libdw's standard search looks: beside the module,
// its .debug folder, and /usr/lib/debug (by build id, or by the debug link).
char* g_debuginfo_path = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                   &g_debuginfo_path};

struct Walk {
    Dwfl* dwfl;
    uintptr_t fault;
    bool reached;
    NamedFrames* named;
};

void copyText(char* to, size_t size, const char* text) {
    snprintf(to, size, "%s", text != nullptr ? text : "");
}

const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A symbol table of its own (.symtab: static functions too, not only the exports of .dynsym), or
// debug information, in the module or a debug file found for it.
bool hasSymbols(Dwfl_Module* module, Elf* elf) {
    Dwarf_Addr bias = 0;
    if (dwfl_module_getdwarf(module, &bias) != nullptr) {
        return true;
    }
    for (Elf_Scn* section = elf != nullptr ? elf_nextscn(elf, nullptr) : nullptr;
         section != nullptr; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) != nullptr && header.sh_type == SHT_SYMTAB) {
            return true;
        }
    }
    return false;
}

// One frame: `pc` is the faulting instruction (an activation) or a return address, whose call
// lies just before it.
void nameFrame(Dwfl* dwfl, Dwarf_Addr pc, bool activation, NamedFrame* frame) {
    *frame = {};
    frame->address = static_cast<uintptr_t>(pc);
    const Dwarf_Addr lookup = activation ? pc : pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    if (module == nullptr) {
        return;
    }
    Dwarf_Addr low = 0;
    const char* path =
        dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
    copyText(frame->module, sizeof frame->module, baseName(path != nullptr ? path : "?"));
    Dwarf_Addr bias = 0;
    Elf* elf = dwfl_module_getelf(module, &bias);
    // Counted from the load address, as the tools that read the file count.
    frame->module_offset = static_cast<uintptr_t>(pc - (elf != nullptr ? bias : low));
    frame->module_has_symbols = hasSymbols(module, elf);
    GElf_Sym symbol = {};
    GElf_Off offset = 0;
    const char* function =
        dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    // Only a function the address lies inside: the nearest symbol below a stripped library's
    // static function is another function.
    if (function != nullptr && GELF_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_size > 0 &&
        offset < symbol.st_size) {
        copyText(frame->function, sizeof frame->function, function);
        frame->function_offset = static_cast<uintptr_t>(offset + (activation ? 0 : 1));
    }
    Dwfl_Line* line = dwfl_module_getsrc(module, lookup);
    int line_number = 0;
    const char* file = line != nullptr
                           ? dwfl_lineinfo(line, nullptr, &line_number, nullptr, nullptr, nullptr)
                           : nullptr;
    if (file != nullptr && line_number > 0) {
        copyText(frame->file, sizeof frame->file, baseName(file));
        frame->line = static_cast<uint32_t>(line_number);
    }
}

int noteFrame(Dwfl_Frame* state, void* data) {
    Walk* walk = static_cast<Walk*>(data);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(state, &pc, &activation)) {
        return DWARF_CB_ABORT;
    }
    // The handler's own frames come first: the faulting instruction is where the report begins.
    if (!walk->reached) {
        walk->reached = pc == walk->fault;
        if (!walk->reached) {
            return DWARF_CB_OK;
        }
    }
    NamedFrames* named = walk->named;
    nameFrame(walk->dwfl, pc, activation && named->count == 0, &named->frames[named->count]);
    ++named->count;
    return named->count == kMaxNamedFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

}  // namespace

void linuxNameThreadFrames(pid_t process, pid_t thread, uintptr_t fault, NamedFrames* named) {
    named->count = 0;
    named->why_not[0] = '\0';
    Dwfl* dwfl = dwfl_begin(&kCallbacks);
    if (dwfl == nullptr) {
        copyText(named->why_not, sizeof named->why_not, dwfl_errmsg(-1));
        return;
    }
    // The modules and their paths from the process's mappings, as the guardian reads them.
    dwfl_report_begin(dwfl);
    const int reported = dwfl_linux_proc_report(dwfl, process);
    dwfl_report_end(dwfl, nullptr, nullptr);
    const int attached = reported == 0 ? dwfl_linux_proc_attach(dwfl, process, false) : reported;
    if (reported != 0 || attached != 0) {
        snprintf(named->why_not, sizeof named->why_not,
                 "the harness could not read the run's process from outside (%s)",
                 attached > 0 ? strerror(attached) : dwfl_errmsg(-1));
        dwfl_end(dwfl);
        return;
    }
    Walk walk = {dwfl, fault, false, named};
    errno = 0;
    // The thread is stopped by ptrace for the walk and let go after it.
    const int walked = dwfl_getthread_frames(dwfl, thread, noteFrame, &walk);
    if (!walk.reached) {
        // ptrace refused (Yama's scope, a library that made itself undumpable) among the rest.
        const int error = errno;
        named->count = 0;
        if (walked != 0) {
            snprintf(named->why_not, sizeof named->why_not,
                     "the harness could not walk the crashed thread from outside (%s%s%s)",
                     dwfl_errmsg(-1), error != 0 ? ": " : "", error != 0 ? strerror(error) : "");
        } else {
            snprintf(named->why_not, sizeof named->why_not,
                     "the faulting instruction was not among the frames walked from outside");
        }
    }
    dwfl_end(dwfl);
}
