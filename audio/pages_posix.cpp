// Pages of memory on POSIX systems: an anonymous private mapping, unmapped
// when given back.
#include "audio/pages.h"

#include <sys/mman.h>

void* pages_take(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void pages_give_back(void* p, size_t bytes)
{
    munmap(p, bytes);
}
