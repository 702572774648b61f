/*
 * Runs after a library loaded without some plain-named exports. It opens the library as a PE
 * image, walks its export name table and copies the start of each name into the shared walk
 * buffer. Each prefix is tested against each absent name, and every decorated match is printed.
 * decoratedNameKind tries the C++ forms on the prefix alone. It tries the stdcall and fastcall
 * forms only when the prefix is the whole name, because those checks read up to the terminator.
 */
#include "diagnosis/export_names.h"

#include <cstring>

#include "diagnosis/dll_files.h"
#include "diagnosis/walk_storage.h"
#include "platform/library_search.h"

namespace {

// Whether `exported` (the first `length` bytes of an export's name) is a C++ name whose function
// is `plain`: MSVC's "?plain@..." or GCC's "_Z5plainv", also in a namespace
// ("_ZN6vendor5plainEv").
bool isCppNameOf(const char* exported, size_t length, const char* plain) {
    const size_t plain_length = std::strlen(plain);
    // MSVC form: '?', the plain name, then '@'. The length test keeps index plain_length + 1
    // inside the known bytes. For plain "Open", "?Open@@YAHXZ" matches.
    if (length > plain_length + 1 && exported[0] == '?' &&
        std::strncmp(exported + 1, plain, plain_length) == 0 && exported[plain_length + 1] == '@') {
        return true;
    }
    if (length < 3 || exported[0] != '_' || exported[1] != 'Z') {
        return false;
    }
    const bool nested = exported[2] == 'N';
    for (size_t at = nested ? 3 : 2; at < length;) {
        size_t part = 0;
        size_t digits = 0;
        // At most six digits are read, which keeps `part` small enough that the bounds sum below
        // cannot wrap.
        while (at + digits < length && exported[at + digits] >= '0' &&
               exported[at + digits] <= '9' && digits < 6) {
            part = part * 10 + static_cast<size_t>(exported[at + digits] - '0');
            ++digits;
        }
        // A part that does not start with a digit, or that runs past the known bytes, ends the
        // test as no match.
        if (digits == 0 || at + digits + part > length) {
            return false;
        }
        at += digits;
        const bool is_plain =
            part == plain_length && std::strncmp(exported + at, plain, plain_length) == 0;
        at += part;
        if (!nested) {
            return is_plain;
        }
        // In a nested name only the part right before 'E' decides. For "_ZN6vendor4OpenEv",
        // "vendor" is followed by '4', so the loop goes on, and "Open" is followed by 'E', so the
        // result is true.
        if (at < length && exported[at] == 'E') {
            return is_plain;
        }
    }
    return false;
}

// Whether `exported` is `plain` with the stdcall or fastcall decoration: "_plain@8", "plain@8",
// "@plain@8".
bool isCallingConventionNameOf(const char* exported, const char* plain) {
    const size_t plain_length = std::strlen(plain);
    const char* rest = exported;
    if (*rest == '_' || *rest == '@') {
        ++rest;
    }
    if (std::strncmp(rest, plain, plain_length) != 0 || rest[plain_length] != '@') {
        return false;
    }
    const char* digits = rest + plain_length + 1;
    // At least one digit must follow the '@', and only digits: "_Open@8" matches, "Open@" and
    // "Open@8x" do not.
    if (*digits == '\0') {
        return false;
    }
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') {
            return false;
        }
    }
    return true;
}

// Caps how many absent names are checked; it also sizes the per-name count in
// tellDecoratedExports.
constexpr int kMaxAbsentNames = 16;

}  // namespace

DecoratedKind decoratedNameKind(const char* exported, size_t length, bool whole,
                                const char* plain) {
    if (isCppNameOf(exported, length, plain)) {
        return DecoratedKind::cpp;
    }
    if (!whole || !isCallingConventionNameOf(exported, plain)) {
        return DecoratedKind::none;
    }
    // A leading '@' marks fastcall. A leading '_', or no prefix at all, means stdcall.
    return exported[0] == '@' ? DecoratedKind::fastcall : DecoratedKind::stdcall;
}

void tellDecoratedExports(const char* library_path, const char* const* absent, int absent_count) {
    if (!platformLibrariesArePeImages() || absent_count <= 0) {
        return;
    }
    PeImage image;
    PeError error;
    if (openPeFile(library_path, &image, &error) != PeFileStatus::opened) {
        return;
    }
    int told[kMaxAbsentNames] = {};
    // Absent names past the sixteenth are never checked.
    const int names = absent_count < kMaxAbsentNames ? absent_count : kMaxAbsentNames;
    // The start of each name is enough to tell a decoration: a C++ name may run to kilobytes.
    char* prefix = g_walk.name;
    PeName name;
    for (uint32_t index = 0; peExportedName(image, index, &name, &error) == PeStep::item; ++index) {
        // Clipped to leave room for the terminator. When the name is clipped, `whole` is false, so
        // only the C++ forms can match it.
        const size_t length = name.length < kDllNameBytes - 1 ? name.length : kDllNameBytes - 1;
        // A failed read stops the walk; the image is still closed below.
        if (!peNamePiece(image, name, 0, prefix, length, &error)) {
            break;
        }
        prefix[length] = '\0';
        for (int i = 0; i < names; ++i) {
            const DecoratedKind kind =
                decoratedNameKind(prefix, length, length == name.length, absent[i]);
            // Every match is counted, but only the first kMaxDecoratedLines for each absent name
            // are printed.
            if (kind != DecoratedKind::none && ++told[i] <= kMaxDecoratedLines) {
                sayDecoratedExport(image, name, kind, absent[i]);
            }
        }
    }
    closePeFile(&image);
}
