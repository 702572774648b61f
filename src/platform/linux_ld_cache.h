// Linux backend's part: the library paths the dynamic loader's cache (/etc/ld.so.cache) lists,
// read from any source, so its format can be checked on an image made in memory.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>

// Reads up to `size` bytes at `offset` into `out`; returns how many it read (0 past the end or
// on an error).
typedef size_t (*LdCacheReadAt)(void* context, uint64_t offset, void* out, size_t size);

constexpr size_t kLdCachePathBytes = PATH_MAX;  // a longer path names no folder

// Calls `listed` with each library path of the cache's current format (since glibc 2.32), alone
// or after the old one, in the cache's order; at most 65,536 of them. A path that does not end
// within kLdCachePathBytes, or within the cache, is left out. Nothing is listed when the
// current format's magic is not where it belongs.
void ldCacheLibraryPaths(LdCacheReadAt read_at, void* context,
                         void (*listed)(const char* path, void* data), void* data);

// The folders the loader takes the system's libraries from, as their links lead, in its order:
// those of the libraries its cache lists (`from_cache`), then its default ones, each once; false
// past the last (linux_loaded_modules.cpp).
bool linuxSystemLibraryFolder(int index, char* folder, size_t folder_size, bool* from_cache);
