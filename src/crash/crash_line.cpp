/*
 * Builds each report line in a fixed buffer, with no allocation. The appenders stop at the room
 * left, which always keeps one byte for the line end. writeLine adds that end, writes the line to
 * standard error and sets the length back to 0, so one ReportLine serves every line of the report.
 */
#include "crash/crash_line.h"

#include <cstring>

#include "platform/crash.h"

namespace {

// One byte stays for the line end.
size_t room(const ReportLine* line) {
    // Holds only while `length` stays at most `sizeof text - 1`, which every appender keeps.
    return sizeof line->text - 1 - line->length;
}

}  // namespace

void add(ReportLine* line, const char* text) {
    size_t length = std::strlen(text);
    // A longer text is cut to the room left, never past it.
    length = length < room(line) ? length : room(line);
    std::memcpy(line->text + line->length, text, length);
    line->length += length;
}

void addPrintable(ReportLine* line, const char* text) {
    for (; *text != '\0' && room(line) > 0; ++text) {
        const unsigned char byte = static_cast<unsigned char>(*text);
        // Control bytes such as 0x0a become '?', so they cannot end the line. Bytes at 0x80 or
        // above pass unchanged.
        line->text[line->length++] = byte < 0x20 || byte == 0x7f ? '?' : *text;
    }
}

void addHex(ReportLine* line, uint64_t value) {
    // Room for "0x", the 16 hex digits of a 64-bit value, and the terminator.
    char digits[2 + 16 + 1];
    char* end = digits + sizeof digits - 1;
    char* next = end;
    *next = '\0';
    // A do-while, so that 0 still prints as "0x0".
    do {
        *--next = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    *--next = 'x';
    *--next = '0';
    add(line, next);
}

void addDecimal(ReportLine* line, uint64_t value) {
    // 20 digits for the largest uint64_t value, plus the terminator.
    char digits[21];
    char* next = digits + sizeof digits - 1;
    *next = '\0';
    do {
        *--next = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    add(line, next);
}

void writeLine(ReportLine* line) {
    // The byte that room() reserves keeps this index inside `text`.
    line->text[line->length++] = '\n';
    platformWriteStderrInCrash(line->text, line->length);
    line->length = 0;
}
