// The worker threads on Windows: the process's affinity mask, and no signals
// to keep away (the console's events come on a thread of their own).
#include "audio/threads.h"

#include <windows.h>

#include <system_error>

int32_t usable_cpu_count()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    int32_t n = 0;
    for (; process != 0; process &= process - 1)
        n++;
    return n > 0 ? n : 1;
}

bool start_worker_thread(std::thread* t, void (*entry)(void*), void* arg)
{
    try {
        *t = std::thread(entry, arg);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
