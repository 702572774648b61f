#include "crash/crash_type_names.h"

#include <cstring>

namespace {

// GCC's and clang's name for an anonymous namespace, and how c++filt shows it.
constexpr char kAnonymousMangled[] = "_GLOBAL__N_";
constexpr char kAnonymousReadable[] = "(anonymous namespace)";

struct NameBuilder {
    char* out;
    size_t size;
    size_t length;
    bool fits;
};

void append(NameBuilder* name, const char* text, size_t length) {
    if (name->length + length >= name->size) {
        name->fits = false;
        return;
    }
    std::memcpy(name->out + name->length, text, length);
    name->length += length;
    name->out[name->length] = '\0';
}

void appendPart(NameBuilder* name, const char* part, size_t length) {
    if (name->length > 0) {
        append(name, "::", 2);
    }
    append(name, part, length);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$';
}

// ".?AV" (a class) or ".?AU" (a struct), then the name's parts innermost first, each ended by
// '@', then a last '@'. A part that starts with a digit refers back to an earlier name, one
// with '?' is a template or an anonymous namespace: such names stay as they are.
bool undecorateVisualCpp(const char* decorated, NameBuilder* name) {
    if (std::strncmp(decorated, ".?AV", 4) != 0 && std::strncmp(decorated, ".?AU", 4) != 0) {
        return false;
    }
    const char* parts = decorated + 4;
    const size_t length = std::strlen(parts);
    if (length < 3 || std::strcmp(parts + length - 2, "@@") != 0) {
        return false;
    }
    const char* end = parts + length - 2;
    bool part_starts = true;
    for (const char* next = parts; next < end; ++next) {
        if (*next == '@') {
            if (part_starts) {
                return false;  // an empty part
            }
            part_starts = true;
            continue;
        }
        if (!isIdentifierCharacter(*next) || (part_starts && isDigit(*next))) {
            return false;
        }
        part_starts = false;
    }
    const char* part_end = end;
    while (part_end > parts) {
        const char* part_start = part_end;
        while (part_start > parts && part_start[-1] != '@') {
            --part_start;
        }
        appendPart(name, part_start, static_cast<size_t>(part_end - part_start));
        part_end = part_start > parts ? part_start - 1 : parts;
    }
    return true;
}

// The Itanium C++ ABI's names of classes: "5error", "St13runtime_error", or "N", then "St" or
// not, then the parts outermost first, each its length and its characters, then "E". A leading
// '*' marks a class of internal linkage.
bool demangleItanium(const char* mangled, NameBuilder* name) {
    const char* next = mangled[0] == '*' ? mangled + 1 : mangled;
    const bool nested = *next == 'N';
    next += nested ? 1 : 0;
    if (next[0] == 'S' && next[1] == 't') {
        appendPart(name, "std", 3);
        next += 2;
    }
    int parts = 0;
    while (isDigit(*next)) {
        if (*next == '0' || (!nested && parts == 1)) {
            return false;
        }
        size_t length = 0;
        while (isDigit(*next)) {
            length = length * 10 + static_cast<size_t>(*next++ - '0');
            if (length > 4096) {
                return false;
            }
        }
        for (size_t i = 0; i < length; ++i) {
            if (!isIdentifierCharacter(next[i])) {
                return false;  // the name's end, or what no plain name holds
            }
        }
        if (length >= sizeof kAnonymousMangled - 1 &&
            std::strncmp(next, kAnonymousMangled, sizeof kAnonymousMangled - 1) == 0) {
            appendPart(name, kAnonymousReadable, sizeof kAnonymousReadable - 1);
        } else {
            appendPart(name, next, length);
        }
        next += length;
        ++parts;
    }
    if (nested) {
        if (*next != 'E') {
            return false;
        }
        ++next;
    }
    return parts > 0 && *next == '\0';
}

}  // namespace

void readableTypeName(const char* name, char* out, size_t out_size) {
    if (out_size == 0) {
        return;
    }
    NameBuilder readable = {out, out_size, 0, true};
    out[0] = '\0';
    if ((undecorateVisualCpp(name, &readable) || demangleItanium(name, &readable)) &&
        readable.fits) {
        return;
    }
    const size_t length = std::strlen(name);
    const size_t kept = length < out_size - 1 ? length : out_size - 1;
    std::memcpy(out, name, kept);
    out[kept] = '\0';
}
