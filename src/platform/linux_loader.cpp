// Linux backend: library loading that searches like Windows. Reads /proc/self/exe to find the
// executable's folder, which is Linux's own.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr uint32_t kErrorModuleNotFound = 126;
constexpr uint32_t kErrorBadExeFormat = 193;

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

// dlopen's reason for a failure, mapped to the Windows code that means the same.
uint32_t loadErrorCode(const char* reason) {
    if (reason != nullptr && strstr(reason, "No such file or directory") != nullptr) {
        return kErrorModuleNotFound;  // the library itself or one it needs is missing
    }
    return kErrorBadExeFormat;
}

void* openLibrary(const char* path, uint32_t* error_code) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error_code = loadErrorCode(reason);
        if (reason != nullptr) {
            char line[PATH_MAX + 256];
            int length = snprintf(line, sizeof line, "dlopen: %s\n", reason);
            if (length > 0) {
                size_t size = static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1;
                platformWriteStderr(line, size);
            }
        }
    }
    return library;
}

}  // namespace

void platformSetLibraryDirectory(const char* directory) {
    size_t length = strlen(directory);
    if (length >= sizeof g_library_directory) {
        g_library_directory[0] = '\0';
        return;
    }
    memcpy(g_library_directory, directory, length + 1);
}

// "ThermalSDK.dll" is looked for as "libThermalSDK.so": a trailing ".dll" (any case) is
// dropped, then "lib" goes in front and ".so" behind.
bool platformLibraryFileName(const char* windows_name, char* out, size_t out_size) {
    size_t length = strlen(windows_name);
    if (length >= 4 && strcasecmp(windows_name + length - 4, ".dll") == 0) {
        length -= 4;
    }
    int written = snprintf(out, out_size, "lib%.*s.so", static_cast<int>(length), windows_name);
    return written > 0 && static_cast<size_t>(written) < out_size;
}

// Searches as Windows does for a bare name: the executable's folder, then the folder set with
// platformSetLibraryDirectory, then the system's default search (LD_LIBRARY_PATH and so on).
// The first file found is the one loaded or reported.
void* platformLoadLibrary(const char* file_name, uint32_t* error_code) {
    char name[NAME_MAX + 1];
    if (!platformLibraryFileName(file_name, name, sizeof name)) {
        *error_code = kErrorModuleNotFound;
        return nullptr;
    }

    char directory[PATH_MAX];
    char path[PATH_MAX];
    if (executableDirectory(directory, sizeof directory) &&
        joinPath(directory, name, path, sizeof path) && isRegularFile(path)) {
        return openLibrary(path, error_code);
    }
    if (g_library_directory[0] != '\0' && joinPath(g_library_directory, name, path, sizeof path) &&
        isRegularFile(path)) {
        return openLibrary(path, error_code);
    }
    return openLibrary(name, error_code);
}

void* platformFindSymbol(void* library, const char* name) {
    return dlsym(library, name);
}
