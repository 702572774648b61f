// The lines of a stream the library took, kept aside for the guardian: the same on every system.
#include "platform/console_spill.h"

#include <atomic>
#include <cstring>

#include "platform/console_output.h"

namespace {

std::atomic<SpilledLines*> g_spills{nullptr};

}  // namespace

void platformSpillConsoleInto(SpilledLines* spills) {
    g_spills.store(spills);
}

bool spillConsoleLine(int stream, const char* text, size_t length) {
    SpilledLines* const spills = g_spills.load();
    if (spills == nullptr) {
        return false;
    }
    SpilledLines& lines = spills[stream == 0 ? 0 : 1];
    if (lines.claimed.load() >= kSpilledLineBytes || length > kSpilledLineBytes) {
        lines.claimed.store(kSpilledLineBytes + 1);  // full: what follows is lost
        return false;
    }
    // A copy cut short by the process's end leaves zeros, which the guardian skips.
    const uint32_t at = lines.claimed.fetch_add(static_cast<uint32_t>(length));
    if (at >= kSpilledLineBytes || length > kSpilledLineBytes - at) {
        return false;
    }
    std::memcpy(lines.bytes + at, text, length);
    return true;
}
