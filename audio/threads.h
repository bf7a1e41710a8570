// The worker threads (a FLAC rip's encoders, a file's early syncs): how many
// processors the process may run on, and a thread started so that it never
// takes the cleanup signals.
#pragma once

#include <cstdint>
#include <thread>

// The processors of the process's affinity mask (taskset, start /affinity),
// at least 1.
int32_t usable_cpu_count();

// Starts *t running entry(arg) with every signal blocked, so that a signal
// always reaches the thread that handles the files. False when the system
// refuses another thread.
bool start_worker_thread(std::thread* t, void (*entry)(void*), void* arg);
