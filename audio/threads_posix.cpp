// The worker threads on POSIX systems: the affinity mask by sched_getaffinity,
// and the signals blocked before the thread starts, which it inherits.
#include "audio/threads.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <system_error>

int32_t usable_cpu_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int32_t n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

bool start_worker_thread(std::thread* t, void (*entry)(void*), void* arg)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool started = true;
    try {
        *t = std::thread(entry, arg);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}
