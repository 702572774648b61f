/*
 * Compares and hashes names ignoring case, folding only ASCII A to Z; every other byte must match
 * exactly.
 */
#include "diagnosis/name_compare.h"

#include <cstring>

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(const char* text, const char* prefix) {
    // A text shorter than the prefix fails at its NUL, which no prefix character matches.
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (lowerAscii(*text) != lowerAscii(*prefix)) {
            return false;
        }
    }
    return true;
}

bool equalIgnoringCase(const char* a, const char* b) {
    return std::strlen(a) == std::strlen(b) && startsWithIgnoringCase(a, b);
}

uint32_t hashIgnoringCase(const char* text) {
    uint32_t hash = 2166136261u;
    for (; *text != '\0'; ++text) {
        hash = (hash ^ static_cast<uint8_t>(lowerAscii(*text))) * 16777619u;
    }
    return hash;
}
