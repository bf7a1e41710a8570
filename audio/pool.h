// A pool of threads that runs numbered jobs: a batch of jobs 0 to n - 1 at a
// time, taken in turn by the calling thread and the pool's workers, for an
// encoder's blocks or anything else that splits into independent parts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int32_t pool_max_threads = 64;

struct job_pool;

// What a job is: run(context, job, thread) does job number `job` on the
// pool's thread number `thread` (0 the caller's, 1 to threads - 1 the
// workers'), so that each thread can keep a workspace of its own.
using pool_job = void (*)(void* context, int32_t job, int32_t thread);

struct pool_worker {
    job_pool* pool;
    int32_t thread;
};

struct job_pool {
    int32_t threads;  // the calling thread and the workers
    pool_job run;
    void* context;
    std::thread worker[pool_max_threads];
    pool_worker arg[pool_max_threads];

    // The batch, set under the lock before it starts.
    bool in_flight;
    int32_t jobs;
    std::atomic<int32_t> next_job;

    std::mutex lock;
    std::condition_variable start, finished;
    uint64_t generation;  // batches started
    int32_t busy;         // workers still on the batch
    bool quit;
};

// Starts up to threads - 1 workers (threads at most pool_max_threads) that
// run jobs with run and context. Returns how many threads the pool has, the
// caller's included: fewer when the system refuses one, 1 at least.
int32_t pool_begin(job_pool* p, int32_t threads, pool_job run, void* context);

// Starts a batch of jobs 0 to jobs - 1 on the workers, and returns at once.
// The batch before must be finished.
void pool_start(job_pool* p, int32_t jobs);

// Takes the batch's jobs on the calling thread too until none is left, then
// waits for the workers' last ones. Nothing when no batch is in flight.
void pool_finish(job_pool* p);

// Whether a batch has been started and not yet finished.
bool pool_in_flight(const job_pool* p);

// Ends the workers; a batch in flight must be finished first.
void pool_end(job_pool* p);
