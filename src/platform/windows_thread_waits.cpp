// Windows backend: the threads of a hung run are shown by a minidump, not by a line.
#include "platform/thread_waits.h"

ThreadWaitsTold platformThreadWaits(ThreadWait*, int, int* count, char* reason,
                                    size_t reason_size) {
    *count = 0;
    if (reason_size > 0) {
        reason[0] = '\0';
    }
    return ThreadWaitsTold::not_told_here;
}
