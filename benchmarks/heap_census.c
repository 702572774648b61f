/* heap_census: an LD_PRELOAD library that counts every heap allocation of a process (malloc,
 * calloc, realloc, aligned_alloc, memalign, posix_memalign, valloc, pvalloc; operator new
 * arrives as malloc) and tells whose it is, by walking the call stack of each one:
 *
 *   program    the first frame outside the C and C++ run-time libraries, the dynamic loader and
 *              this census is in the program itself: the harness allocated, directly or through
 *              a run-time function it called (fopen, dlopen, ...);
 *   camera     that frame is in libThermalSDK (the simulated camera);
 *   runtime    no such frame: the run-time libraries on their own (start-up, loading, exit).
 *
 * For the program's and the camera's, the frame is written as FILE+OFFSET, and the run-time
 * function through which the allocation came as LIBRARY:SYMBOL, the exported symbol the frame
 * below it lies in ('?' for an internal function). At exit one line per (kind, frame, through)
 * goes to the file named by HEAP_CENSUS_OUTPUT, or to standard error:
 *
 *   kind <TAB> calls <TAB> bytes <TAB> frame <TAB> through
 *
 * benchmarks/heap_census.sh runs the harness under it and names the frames with addr2line.
 * Linux and glibc only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*MallocFunction)(size_t);
typedef void* (*CallocFunction)(size_t, size_t);
typedef void* (*ReallocFunction)(void*, size_t);
typedef void* (*MemalignFunction)(size_t, size_t);
typedef void (*FreeFunction)(void*);

static MallocFunction g_real_malloc;
static CallocFunction g_real_calloc;
static ReallocFunction g_real_realloc;
static MemalignFunction g_real_memalign;
static FreeFunction g_real_free;

/* dlsym may allocate before the real functions are known: those few bytes come from here. */
static _Alignas(16) unsigned char g_bootstrap[8192];
static size_t g_bootstrap_used;

/* Set while this thread is inside the census, so its own allocations are not counted. */
static __thread int g_inside;

enum { kMaxEntries = 128, kMaxFrames = 64 };
struct Entry {
    const char* kind;
    uintptr_t frame;   /* return address in the program or the camera; 0 for the runtime */
    uintptr_t through; /* return address inside the run-time function that was called */
    unsigned long calls;
    unsigned long long bytes;
};
static struct Entry g_entries[kMaxEntries];
static int g_entry_count;
static unsigned long g_lost;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static void resolveRealFunctions(void) {
    if (g_real_malloc != NULL) {
        return;
    }
    g_real_calloc = (CallocFunction)dlsym(RTLD_NEXT, "calloc");
    g_real_realloc = (ReallocFunction)dlsym(RTLD_NEXT, "realloc");
    g_real_memalign = (MemalignFunction)dlsym(RTLD_NEXT, "memalign");
    g_real_free = (FreeFunction)dlsym(RTLD_NEXT, "free");
    g_real_malloc = (MallocFunction)dlsym(RTLD_NEXT, "malloc");
}

static void* bootstrapAllocate(size_t size) {
    size_t start = (g_bootstrap_used + 15) & ~(size_t)15;
    if (start + size > sizeof g_bootstrap) {
        return NULL;
    }
    g_bootstrap_used = start + size;
    return g_bootstrap + start;
}

static int isBootstrap(const void* pointer) {
    const unsigned char* p = (const unsigned char*)pointer;
    return p >= g_bootstrap && p < g_bootstrap + sizeof g_bootstrap;
}

/* A frame is the run-time's when it lies in libc, libstdc++, libm, libgcc_s, the loader or the
 * census itself. */
static int isRuntimeFile(const char* path) {
    const char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    static const char* const kRuntime[] = {"libc.so",   "libstdc++.so", "libm.so",
                                           "libgcc_s.", "ld-linux",     "libheap_census"};
    for (size_t i = 0; i < sizeof kRuntime / sizeof kRuntime[0]; ++i) {
        if (strncmp(name, kRuntime[i], strlen(kRuntime[i])) == 0) {
            return 1;
        }
    }
    return 0;
}

static void count(size_t size) {
    void* frames[kMaxFrames];
    g_inside = 1;
    int depth = backtrace(frames, kMaxFrames);
    const char* kind = "runtime";
    uintptr_t frame = 0;
    uintptr_t through = 0;
    for (int i = 1; i < depth; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == NULL) {
            continue;
        }
        if (!isRuntimeFile(info.dli_fname)) {
            kind = strstr(info.dli_fname, "libThermalSDK") != NULL ? "camera" : "program";
            frame = (uintptr_t)frames[i];
            through = (uintptr_t)frames[i - 1];
            break;
        }
    }
    pthread_mutex_lock(&g_lock);
    int found = -1;
    for (int i = 0; i < g_entry_count; ++i) {
        if (g_entries[i].kind == kind && g_entries[i].frame == frame &&
            g_entries[i].through == through) {
            found = i;
            break;
        }
    }
    if (found < 0 && g_entry_count < kMaxEntries) {
        found = g_entry_count++;
        g_entries[found].kind = kind;
        g_entries[found].frame = frame;
        g_entries[found].through = through;
    }
    if (found >= 0) {
        g_entries[found].calls += 1;
        g_entries[found].bytes += size;
    } else {
        g_lost += 1;
    }
    pthread_mutex_unlock(&g_lock);
    g_inside = 0;
}

void* malloc(size_t size) {
    if (g_real_malloc == NULL) {
        if (g_inside) {
            return bootstrapAllocate(size);
        }
        g_inside = 1;
        resolveRealFunctions();
        g_inside = 0;
    }
    if (!g_inside) {
        count(size);
    }
    return g_real_malloc(size);
}

void* calloc(size_t count_of, size_t size) {
    if (g_real_calloc == NULL) {
        void* pointer = bootstrapAllocate(count_of * size); /* static storage: already zero */
        if (!g_inside) {
            g_inside = 1;
            resolveRealFunctions();
            g_inside = 0;
        }
        return pointer;
    }
    if (!g_inside) {
        count(count_of * size);
    }
    return g_real_calloc(count_of, size);
}

void* realloc(void* pointer, size_t size) {
    resolveRealFunctions();
    if (isBootstrap(pointer)) {
        size_t available = (size_t)(g_bootstrap + sizeof g_bootstrap - (unsigned char*)pointer);
        void* moved = malloc(size);
        if (moved != NULL) {
            memcpy(moved, pointer, size < available ? size : available);
        }
        return moved;
    }
    if (!g_inside) {
        count(size);
    }
    return g_real_realloc(pointer, size);
}

void free(void* pointer) {
    if (pointer == NULL || isBootstrap(pointer)) {
        return;
    }
    resolveRealFunctions();
    g_real_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    resolveRealFunctions();
    if (!g_inside) {
        count(size);
    }
    return g_real_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (pointer == NULL) {
        return 12; /* ENOMEM */
    }
    *out = pointer;
    return 0;
}

void* valloc(size_t size) {
    return memalign(4096, size);
}

void* pvalloc(size_t size) {
    return memalign(4096, (size + 4095) & ~(size_t)4095);
}

/* "FILE+0xOFFSET" for a return address; the symbol nearest below it for `through`. */
static void describe(uintptr_t address, int want_symbol, char* out, size_t out_size) {
    Dl_info info;
    if (address == 0 || dladdr((void*)address, &info) == 0) {
        snprintf(out, out_size, "-");
    } else if (want_symbol) {
        const char* name = strrchr(info.dli_fname, '/');
        snprintf(out, out_size, "%s:%s", name != NULL ? name + 1 : info.dli_fname,
                 info.dli_sname != NULL ? info.dli_sname : "?");
    } else {
        snprintf(out, out_size, "%s+0x%lx", info.dli_fname,
                 (unsigned long)(address - 1 - (uintptr_t)info.dli_fbase));
    }
}

__attribute__((constructor)) static void start(void) {
    /* The first backtrace loads the unwinder, which allocates: do it before anything counts. */
    void* frames[2];
    g_inside = 1;
    resolveRealFunctions();
    backtrace(frames, 2);
    g_inside = 0;
}

__attribute__((destructor)) static void report(void) {
    g_inside = 1;
    const char* path = getenv("HEAP_CENSUS_OUTPUT");
    FILE* out = path != NULL ? fopen(path, "w") : stderr;
    if (out == NULL) {
        out = stderr;
    }
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < g_entry_count; ++i) {
        char frame[512];
        char through[256];
        describe(g_entries[i].frame, 0, frame, sizeof frame);
        describe(g_entries[i].through, 1, through, sizeof through);
        fprintf(out, "%s\t%lu\t%llu\t%s\t%s\n", g_entries[i].kind, g_entries[i].calls,
                g_entries[i].bytes, frame, g_entries[i].frame != 0 ? through : "-");
    }
    if (g_lost > 0) {
        fprintf(out, "uncounted\t%lu\t0\t-\t-\n", g_lost);
    }
    pthread_mutex_unlock(&g_lock);
    if (out != stderr) {
        fclose(out);
    }
}
