// The worker threads on Windows: the process's affinity mask, threads of the
// C runtime's own (no signals to keep away: the console's events come on a
// thread of their own), and slim locks with condition variables, which
// need no memory of their own.
#include "audio/threads.h"

#include <process.h>
#include <windows.h>

#include <new>

static_assert(sizeof(HANDLE) <= sizeof(intptr_t));
static_assert(sizeof(SRWLOCK) <= sizeof(thread_lock::system) && alignof(SRWLOCK) <= 16);
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(thread_condition::system) && alignof(CONDITION_VARIABLE) <= 16);

namespace {

SRWLOCK* srw_of(thread_lock* l)
{
    return std::launder(reinterpret_cast<SRWLOCK*>(l->system));
}

CONDITION_VARIABLE* cv_of(thread_condition* c)
{
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(c->system));
}

unsigned __stdcall run_worker(void* arg)
{
    worker_thread* t = static_cast<worker_thread*>(arg);
    t->entry(t->arg);
    return 0;
}

}  // namespace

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

bool start_worker_thread(worker_thread* t, void (*entry)(void*), void* arg)
{
    t->entry = entry;
    t->arg = arg;
    // The C runtime's start, so that the runtime's per-thread state is made and freed with the thread.
    uintptr_t h = _beginthreadex(nullptr, 0, run_worker, t, 0, nullptr);
    if (h == 0)
        return false;
    t->system = static_cast<intptr_t>(h);
    return true;
}

void join_worker_thread(worker_thread* t)
{
    HANDLE h = reinterpret_cast<HANDLE>(t->system);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

void thread_lock_begin(thread_lock* l)
{
    InitializeSRWLock(new (l->system) SRWLOCK);
}

void thread_lock_end(thread_lock*)
{
}

void thread_condition_begin(thread_condition* c)
{
    InitializeConditionVariable(new (c->system) CONDITION_VARIABLE);
}

void thread_condition_end(thread_condition*)
{
}

void thread_lock_take(thread_lock* l)
{
    AcquireSRWLockExclusive(srw_of(l));
}

void thread_lock_give(thread_lock* l)
{
    ReleaseSRWLockExclusive(srw_of(l));
}

void thread_condition_wait(thread_condition* c, thread_lock* l)
{
    SleepConditionVariableSRW(cv_of(c), srw_of(l), INFINITE, 0);
}

void thread_condition_wake_one(thread_condition* c)
{
    WakeConditionVariable(cv_of(c));
}

void thread_condition_wake_all(thread_condition* c)
{
    WakeAllConditionVariable(cv_of(c));
}
