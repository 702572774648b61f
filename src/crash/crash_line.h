// A line of the crash report, built by hand: no printf family inside a signal handler. Nothing
// here allocates or locks.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReportLine {
    char text[4096 + 256];  // a full path and the words around it
    size_t length;
};

// Appends `text`, cut where the line is full.
void add(ReportLine* line, const char* text);
// Appends `text` with each control character as '?', so that what the library's memory holds
// can neither end the line nor start another.
void addPrintable(ReportLine* line, const char* text);
void addHex(ReportLine* line, uint64_t value);
void addDecimal(ReportLine* line, uint64_t value);
// Writes the line and its line end to standard error, and empties it.
void writeLine(ReportLine* line);
