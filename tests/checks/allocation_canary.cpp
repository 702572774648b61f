// Allocates as the harness's logic must not, so that the allocation check can be seen to catch
// both kinds of allocation.
#include <cstdlib>

void* canaryMallocs(std::size_t size) {
    return std::malloc(size);
}

int* canaryNews(int value) {
    return new int(value);
}
