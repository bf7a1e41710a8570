// The worker threads (a FLAC or Ogg Vorbis rip's encoders, a file's early
// syncs) and what they wait on: how many processors the process may run on,
// a thread started so that it never takes the cleanup signals, and a lock
// with conditions to wait for under it. The system's own calls, through the
// twins (threads_posix.cpp, threads_windows.cpp), none of which takes memory
// that could run out once the thread has started: the C++ library's threads
// throw when a thread is refused, and its locks on Windows are made on
// their first use, where memory may already have run out.
#pragma once

#include <cstdint>

// The processors of the process's affinity mask (taskset, start /affinity),
// at least 1.
int32_t usable_cpu_count();

// A thread, as the system knows it, and what it runs; kept in place while it runs.
struct worker_thread {
    intptr_t system;  // a pthread_t on POSIX systems, a HANDLE on Windows
    void (*entry)(void*);
    void* arg;
};

// Starts *t running entry(arg) with every signal blocked, so that a signal
// always reaches the thread that handles the files. False when the system
// refuses another thread, for want of memory or otherwise.
bool start_worker_thread(worker_thread* t, void (*entry)(void*), void* arg);

// Waits until a thread start_worker_thread started has returned.
void join_worker_thread(worker_thread* t);

// A lock, and a condition that threads wait for under a lock until another
// wakes them: room that holds the system's own on every system, which the
// twins check.
struct thread_lock {
    alignas(16) unsigned char system[64];
};
struct thread_condition {
    alignas(16) unsigned char system[64];
};

// Makes a lock or condition ready before its first use, and ends it after
// its last (with no thread holding or waiting for it).
void thread_lock_begin(thread_lock* l);
void thread_lock_end(thread_lock* l);
void thread_condition_begin(thread_condition* c);
void thread_condition_end(thread_condition* c);

void thread_lock_take(thread_lock* l);
void thread_lock_give(thread_lock* l);

// Gives l, which the caller holds, waits until c is woken (or, rarely, for
// no reason: the caller looks again at what it waits for), and takes l again.
void thread_condition_wait(thread_condition* c, thread_lock* l);
void thread_condition_wake_one(thread_condition* c);
void thread_condition_wake_all(thread_condition* c);
