// Faults of the simulated camera that test how the harness's run ends: a frame handler stopped
// by a fault the library catches, descriptors and settings of the process the library changes,
// an exit from the library's own thread in the middle of a save, crashes on two threads at once.
#pragma once

#include <cstdint>

#include "vendor/thermal_sdk.h"

// Hands `handler` a frame declared as 160 x 120 x 3 in a buffer of 4,096 bytes that ends at an
// inaccessible page. Caught: the library catches the fault of the handler's copy, as a library
// that wraps its callbacks in a handler of its own does (POSIX: SIGSEGV and siglongjmp; Windows:
// a vectored exception handler), and returns; otherwise the process crashes.
void deliverShortFrame(IRFrameHandler handler, bool caught);

// Closes standard output (POSIX: descriptor 1; Windows: its handle), as a library that detaches
// itself from the console does.
void closeStandardOutput();

// Closes every descriptor of the current folder above the standard three, as a library that
// closes descriptors it did not open does, then opens something at the number freed: its own
// folder `sdk_home/`, or (`for_a_file`) a settings file. POSIX only.
void closeFolderDescriptors(bool for_a_file);

// Closes descriptors 3 and up, whatever they are, and (`output_too`) standard output, then
// creates two files of its own in the current folder (vendor_settings.cfg, vendor_log.txt), which
// take the lowest numbers freed. POSIX only.
void closeDescriptorsForFiles(bool output_too);

// Makes new files unreadable to all: umask 0777. POSIX only.
void maskAllPermissions();

// From a thread of the library's own: exit(3), or (`at_once`) _exit(3), while the calling thread
// saves a file. On Linux its first link or rename is held for good (seccomp), so the file is
// written and the save never finishes; elsewhere the exit comes as soon as a temporary file of the
// harness's (*.partial) or its last file (official_render.rgb) is seen in the current folder.
void exitOnceASaveBegins(bool at_once);

// `count` threads of the library's own that write through a null pointer, all, once the file
// `crash_now` appears in the current folder.
void crashThreadsOnSignal(int count);
