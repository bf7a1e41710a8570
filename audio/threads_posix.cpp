// The worker threads on POSIX systems: the affinity mask by sched_getaffinity,
// POSIX threads started with the signals blocked, which they inherit, and
// POSIX locks and conditions.
#include "audio/threads.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <cstring>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(intptr_t));
static_assert(sizeof(pthread_mutex_t) <= sizeof(thread_lock::system) && alignof(pthread_mutex_t) <= 16);
static_assert(sizeof(pthread_cond_t) <= sizeof(thread_condition::system) && alignof(pthread_cond_t) <= 16);

namespace {

// A worker's frames take a few KiB (its deepest, a FLAC frame's or an Ogg
// block's encoding, under 2 KiB), so its stack is far smaller than the
// 8 MiB the system gives a thread by default: under a limit of the address
// space, where every thread's stack counts in full, that leaves room for
// more threads and the encoders' storage.
constexpr size_t worker_stack_bytes = size_t{1} << 20;

pthread_mutex_t* mutex_of(thread_lock* l)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(l->system));
}

pthread_cond_t* cond_of(thread_condition* c)
{
    return std::launder(reinterpret_cast<pthread_cond_t*>(c->system));
}

extern "C" void* run_worker(void* arg)
{
    worker_thread* t = static_cast<worker_thread*>(arg);
    t->entry(t->arg);
    return nullptr;
}

}  // namespace

int32_t usable_cpu_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int32_t n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

bool start_worker_thread(worker_thread* t, void (*entry)(void*), void* arg)
{
    t->entry = entry;
    t->arg = arg;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, worker_stack_bytes);
    pthread_t id;
    bool started = pthread_create(&id, &attributes, run_worker, t) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (started)
        std::memcpy(&t->system, &id, sizeof id);
    return started;
}

void join_worker_thread(worker_thread* t)
{
    pthread_t id;
    std::memcpy(&id, &t->system, sizeof id);
    pthread_join(id, nullptr);
}

// With the default attributes neither can fail.
void thread_lock_begin(thread_lock* l)
{
    pthread_mutex_init(new (l->system) pthread_mutex_t, nullptr);
}

void thread_lock_end(thread_lock* l)
{
    pthread_mutex_destroy(mutex_of(l));
}

void thread_condition_begin(thread_condition* c)
{
    pthread_cond_init(new (c->system) pthread_cond_t, nullptr);
}

void thread_condition_end(thread_condition* c)
{
    pthread_cond_destroy(cond_of(c));
}

void thread_lock_take(thread_lock* l)
{
    pthread_mutex_lock(mutex_of(l));
}

void thread_lock_give(thread_lock* l)
{
    pthread_mutex_unlock(mutex_of(l));
}

void thread_condition_wait(thread_condition* c, thread_lock* l)
{
    pthread_cond_wait(cond_of(c), mutex_of(l));
}

void thread_condition_wake_one(thread_condition* c)
{
    pthread_cond_signal(cond_of(c));
}

void thread_condition_wake_all(thread_condition* c)
{
    pthread_cond_broadcast(cond_of(c));
}
