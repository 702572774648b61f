/*
 * Reads the simulated camera's settings from environment variables and gives every caller one
 * shared copy. readSettings starts from the defaults in Settings and overrides each field whose
 * variable is set and non-empty. simSettings builds that result on its first call only, so later
 * changes to the environment are never seen.
 */
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ModeName {
    const char* name;
    Mode mode;
};

// Built from the same list as the Mode enumerators, so each mode's spelling is its enumerator's
// name.
constexpr ModeName kModeNames[] = {
#define THERMAL_SIM_MODE_NAME(name, what_it_does) {#name, Mode::name},
    THERMAL_SIM_MODES(THERMAL_SIM_MODE_NAME)
#undef THERMAL_SIM_MODE_NAME
};

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The match is exact and case-sensitive. An unknown name prints a warning on standard error and
// falls back to normal rather than failing Start.
Mode parseMode(const char* text) {
    for (const ModeName& entry : kModeNames) {
        if (std::strcmp(text, entry.name) == 0) {
            return entry.mode;
        }
    }
    std::fprintf(stderr, "simulated camera: unknown THERMAL_SIM_MODE '%s', using normal\n", text);
    return Mode::normal;
}

Settings readSettings() {
    Settings settings;
    if (const char* fps = environment("THERMAL_SIM_FPS")) {
        settings.fps = std::strtod(fps, nullptr);
    }
    if (const char* frames = environment("THERMAL_SIM_FRAMES")) {
        // Base 10 only, so "0x10" stops at the x and reads as 0, which means no frames at all.
        settings.frame_limit = std::strtoll(frames, nullptr, 10);
    }
    if (const char* result = environment("THERMAL_SIM_START_RESULT")) {
        // Base 0 accepts hex and octal prefixes, and "-1" wraps to 0xffffffff.
        settings.start_result = static_cast<uint32_t>(std::strtoul(result, nullptr, 0));
    }
    if (const char* version = environment("THERMAL_SIM_VERSION")) {
        settings.sdk_version = static_cast<int32_t>(std::strtol(version, nullptr, 0));
    }
    if (const char* mode = environment("THERMAL_SIM_MODE")) {
        settings.mode = parseMode(mode);
    }
    if (const char* peers = environment("THERMAL_SIM_PEERS")) {
        settings.peers = std::atoi(peers);
    }
    if (const char* call_log = environment("THERMAL_SIM_CALL_LOG")) {
        settings.call_log = call_log;
    }
    return settings;
}

}  // namespace

const Settings& simSettings() {
    // Never destroyed: the library's threads and its static destructors read the settings until
    // the process ends.
    static const Settings* const settings = new Settings(readSettings());
    return *settings;
}
