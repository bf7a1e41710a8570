// Preloaded into Wine's loader by tools/wine_start_stress.py: moves the top of
// the process's heap up by HEAP_PUSH_MIB mebibytes before the loader's main,
// so that a heap placed low by the kernel reaches the pages Wine maps at fixed
// addresses as often as a real start's heap would if it were that much larger.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

[[gnu::constructor]] static void push_heap()
{
    const char* mib = std::getenv("HEAP_PUSH_MIB");
    if (mib == nullptr)
        return;
    // Refused where the range is taken already, which is the point: the
    // loader's reservations come first when Wine starts through its preloader.
    sbrk(static_cast<intptr_t>(std::atoi(mib)) << 20);
}
