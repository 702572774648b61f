// Files of the run, named relative to the folder the process started in (remembered by
// platformRememberStartFolder; until then the current one), whatever the current directory is
// now. On failure each writes the system's reason into `reason`, unless it is null, and returns
// false or kNoPlatformFile.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest path the file calls here open, in UTF-16 units with the terminating null: Windows'
// MAX_PATH, as the harness uses its calls without the \\?\ prefix and declares no long-path
// awareness (Windows' loader, in such a process, goes no further either). In UTF-8 a unit takes
// at most 3 bytes, so no path that can be opened needs more than kPlatformPathBytes. The POSIX
// backend opens longer paths, but the harness opens none there that needs more.
constexpr size_t kPlatformPathUnits = 260;
constexpr size_t kPlatformPathBytes = 3 * (kPlatformPathUnits - 1) + 1;

typedef intptr_t PlatformFile;
constexpr PlatformFile kNoPlatformFile = -1;

// Remembers the current folder as the start folder, and the permissions new files are given
// now (POSIX: the umask), which a library may change later (platformPrepareProcess calls it).
void platformRememberStartFolder();
// The start folder's path in UTF-8, as a user names it (no separator at its end, but for a
// root), into `path`; false, with `path` empty, when it was not remembered or does not fit.
bool platformStartFolderPath(char* path, size_t path_size);

// Creates a new file for writing, with the permissions remembered at start, never an existing
// file nor through a link, to be put into place by platformPlaceNewFile or thrown away by
// platformDiscardNewFile. Where the system can, it has no name until then, so that no ending of
// the process (a kill included) leaves it behind (Linux: O_TMPFILE; Windows: marked for deletion
// while it is written); otherwise it is `name`, and sets `*name_taken` when that exists already.
// Until it is placed or discarded, a named one is the unfinished file
// (platformRemoveUnfinishedFile).
PlatformFile platformCreateNewFile(const char* name, bool* name_taken, char* reason,
                                   size_t reason_size);
// Puts the new file, whole, into place as `final_name`, replacing a file of that name; `name` is
// the name it was created with. The file stays open: platformCloseFile follows.
bool platformPlaceNewFile(PlatformFile file, const char* name, const char* final_name, char* reason,
                          size_t reason_size);
// Closes the new file created as `name`, and removes it.
void platformDiscardNewFile(PlatformFile file, const char* name);
// Writes every byte; a file size limit fails the write, it never ends the process.
bool platformWriteFile(PlatformFile file, const uint8_t* bytes, size_t size, char* reason,
                       size_t reason_size);
bool platformCloseFile(PlatformFile file, char* reason, size_t reason_size);
// A regular file opened for reading at offsets (the PE reader's), by its full path or a name
// relative to the start folder; closed with platformCloseFile.
PlatformFile platformOpenFileForReading(const char* path, uint64_t* size);
bool platformReadFileAt(PlatformFile file, uint64_t offset, void* out, size_t size);
// Moves `from` over `to`, replacing a file of that name.
bool platformReplaceFile(const char* from, const char* to, char* reason, size_t reason_size);
void platformRemoveFile(const char* name);
// Safe in a crash, from any thread: removes the file platformCreateNewFile made last, unless it
// was moved into place or removed since, so that a process ending in the middle of a write
// leaves no temporary file behind. Its name is kept in this process's own memory, never in memory
// another process shares: the guardian names the files it removes itself.
void platformRemoveUnfinishedFile();
