/* The whole-run baseline: loads the camera library as the harness does (dlopen, every symbol
 * bound at once) and returns, so that its time and memory are those of starting a process and
 * loading the library with what it depends on, and nothing else.
 *
 * Usage: baseline_load PATH_OF_LIBRARY */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: baseline_load PATH_OF_LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "baseline_load: %s\n", dlerror());
        return 1;
    }
    return 0;
}
