// Linux backend: library loading that searches like Windows. Reads /proc/self/exe to find the
// executable's folder, which is Linux's own. Its libraries are no PE images, so a failed load is
// explained by the dynamic loader's own reason alone (the none backend answers the diagnosis).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/library_loader.h"
#include "platform/linux_load_errors.h"

namespace {

constexpr uint32_t kErrorModuleNotFound = 126;
constexpr uint32_t kErrorBadExeFormat = 193;
constexpr uint32_t kErrorProcedureNotFound = 127;

// The errnos of a failed open or map that a Windows load error code names the same way.
const struct {
    int error;
    uint32_t code;
} kLoadErrnos[] = {
    {EMFILE, 4},  // ERROR_TOO_MANY_OPEN_FILES: the process's limit
    {ENFILE, 4},  // the system's
    {EACCES, 5},  // ERROR_ACCESS_DENIED
    {EPERM, 5},
    {ENOMEM, 8},  // ERROR_NOT_ENOUGH_MEMORY
    {ENOENT, kErrorModuleNotFound},
};

char g_library_directory[PATH_MAX] = "";

bool isRegularFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// Joins `directory` and `file_name` into `out`; false when it does not fit.
bool joinPath(const char* directory, const char* file_name, char* out, size_t out_size) {
    int length = snprintf(out, out_size, "%s/%s", directory, file_name);
    return length > 0 && static_cast<size_t>(length) < out_size;
}

// The directory of the running executable, or false when it cannot be told.
bool executableDirectory(char* out, size_t out_size) {
    ssize_t length = readlink("/proc/self/exe", out, out_size - 1);
    if (length <= 0) {
        return false;
    }
    out[length] = '\0';
    char* last_slash = strrchr(out, '/');
    if (last_slash == nullptr) {
        return false;
    }
    *last_slash = '\0';
    return true;
}

// "ThermalSDK.dll" is looked for as "libThermalSDK.so": a trailing ".dll" (any case) is
// dropped, then "lib" goes in front and ".so" behind.
bool sharedObjectName(const char* windows_name, char* out, size_t out_size) {
    size_t length = strlen(windows_name);
    if (length >= 4 && strcasecmp(windows_name + length - 4, ".dll") == 0) {
        length -= 4;
    }
    int written = snprintf(out, out_size, "lib%.*s.so", static_cast<int>(length), windows_name);
    return written > 0 && static_cast<size_t>(written) < out_size;
}

bool endsWith(const char* text, const char* suffix) {
    const size_t length = strlen(text);
    const size_t suffix_length = strlen(suffix);
    return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

// An open of the library's file, closed at once, just before dlopen: its errno is the reason
// dlopen's would be, which dlopen itself does not leave behind (errno after a failed dlopen is
// 0 for a missing file, an unreadable one and a bad header alike). 0 when it opened.
int openError(const char* path) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return errno;
    }
    close(file);
    return 0;
}

void* openLibrary(const char* path, uint32_t* error_code, char* reason, size_t reason_size) {
    // A bare name is the loader's own search, which no open here can follow.
    const int open_error = strchr(path, '/') != nullptr ? openError(path) : 0;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        const uint32_t of_open = loadErrorOfErrno(open_error);
        *error_code = of_open != 0 ? of_open : loadErrorOfReason(path, text);
        if (reason != nullptr && reason_size > 0) {
            snprintf(reason, reason_size, "%s", text != nullptr ? text : "");
        }
    }
    return library;
}

}  // namespace

uint32_t loadErrorOfErrno(int error) {
    for (const auto& known : kLoadErrnos) {
        if (known.error == error) {
            return known.code;
        }
    }
    return 0;
}

// dlopen's reason for a failure, mapped to the Windows code that means the same. The reason
// starts with the path given to dlopen, which may hold any text: only what follows it counts.
// The loader ends a reason that has an errno with the system's words for it.
uint32_t loadErrorOfReason(const char* opened, const char* reason) {
    if (reason == nullptr) {
        return kErrorBadExeFormat;
    }
    const size_t opened_length = strlen(opened);
    if (strncmp(reason, opened, opened_length) == 0 &&
        strncmp(reason + opened_length, ": ", 2) == 0) {
        reason += opened_length + 2;
    }
    if (strncmp(reason, "undefined symbol", 16) == 0 ||
        strstr(reason, ": undefined symbol: ") != nullptr) {
        return kErrorProcedureNotFound;  // a library it needs lacks a function
    }
    for (const auto& known : kLoadErrnos) {
        char words[128];
        snprintf(words, sizeof words, ": %s", strerror(known.error));
        if (endsWith(reason, words)) {
            return known.code;  // the library itself or one it needs
        }
    }
    return kErrorBadExeFormat;
}

void platformSetLibraryDirectory(const char* directory) {
    size_t length = strlen(directory);
    // A Windows folder (C:\...) names nothing here: the search goes on without it.
    if (length >= sizeof g_library_directory || directory[0] != '/') {
        g_library_directory[0] = '\0';
        return;
    }
    memcpy(g_library_directory, directory, length + 1);
}

namespace {

// Searches as Windows does for a bare name: the executable's folder, then the folder set with
// platformSetLibraryDirectory, then the system's default search (LD_LIBRARY_PATH and so on,
// left to dlopen with the bare name). The first file found is the one loaded or reported.
// False when the name cannot be made.
bool pathToOpen(const char* file_name, char* path, size_t path_size) {
    char name[NAME_MAX + 1];
    if (!sharedObjectName(file_name, name, sizeof name)) {
        return false;
    }
    char directory[PATH_MAX];
    if (executableDirectory(directory, sizeof directory) &&
        joinPath(directory, name, path, path_size) && isRegularFile(path)) {
        return true;
    }
    if (g_library_directory[0] != '\0' && joinPath(g_library_directory, name, path, path_size) &&
        isRegularFile(path)) {
        return true;
    }
    return snprintf(path, path_size, "%s", name) > 0;
}

}  // namespace

void* platformLoadLibrary(const char* file_name, uint32_t* error_code, char* reason,
                          size_t reason_size) {
    char path[PATH_MAX];
    if (!pathToOpen(file_name, path, sizeof path)) {
        *error_code = kErrorModuleNotFound;
        if (reason != nullptr && reason_size > 0) {
            reason[0] = '\0';
        }
        return nullptr;
    }
    return openLibrary(path, error_code, reason, reason_size);
}

void platformPathToLoad(const char* file_name, char* path, size_t path_size) {
    if (!pathToOpen(file_name, path, path_size)) {
        snprintf(path, path_size, "%s", file_name);
    }
}

const char* platformLibraryStartUpCode() {
    return "its constructors";
}

void* platformFindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

// The path the dynamic loader resolved, from its own record of the library.
bool platformLoadedLibraryPath(void* library, char* path, size_t path_size) {
    struct link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return false;
    }
    const int length = snprintf(path, path_size, "%s", map->l_name);
    return length > 0 && static_cast<size_t>(length) < path_size;
}
