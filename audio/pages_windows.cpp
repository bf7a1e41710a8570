// Pages of memory on Windows: reserved and committed at once, released when
// given back.
#include "audio/pages.h"

#include <windows.h>

void* pages_take(size_t bytes)
{
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void pages_give_back(void* p, size_t)
{
    VirtualFree(p, 0, MEM_RELEASE);
}
