// The walk through what a library needs, breadth first: each DLL it imports (and those they
// import) located as Windows' loader finds it, each missing, unreadable, damaged or foreign one
// told; then each function an importer takes from a DLL looked up in that DLL's exports.
#pragma once

// Walks from the library, found at g_walk.library_path; returns how many faults were told.
int walkDependencies();
