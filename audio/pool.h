// A pool of threads that runs numbered jobs as they are queued, for an
// encoder's blocks, or a batch of them at a time, and beside them a few
// long side jobs (a file's signature ahead of its encoding) that the
// workers take first.
//
// A pool queues its jobs in one of two ways for its whole life, never both:
// posted one at a time (pool_post, pool_wait, pool_ended), or in batches
// (pool_start, pool_finish). Each way's calls know only its own numbering
// and its own bound. Side jobs (pool_post_sides, pool_wait_side) go beside
// either; the waits for queued jobs never run a side job, and the wait for
// a side job never runs a queued one.
#pragma once

#include <cstdint>

#include "audio/threads.h"

constexpr int32_t pool_max_threads = 64;
// Posted jobs at most from the oldest not yet waited for to the newest,
// both counted: the ring that tells which have ended has this many places.
constexpr int32_t pool_window = 4096;
// Side jobs a pool can be given over its life.
constexpr int32_t pool_max_side_jobs = 512;

struct job_pool;

// What a job is: run(context, job, thread) does job number `job` on the
// pool's thread number `thread` (0 the caller's, 1 to threads - 1 the
// workers'), so that each thread can keep a workspace of its own.
using pool_job = void (*)(void* context, int64_t job, int32_t thread);

struct pool_worker {
    job_pool* pool;
    int32_t thread;
};

enum side_state : unsigned char { side_waiting, side_running, side_ended };

struct job_pool {
    int32_t threads;  // the calling thread and the workers
    pool_job run, run_side;
    void* context;
    worker_thread worker[pool_max_threads];
    pool_worker arg[pool_max_threads];

    thread_lock lock;
    thread_condition work;   // a job was posted, or quit
    thread_condition ended;  // a job ended
    int64_t posted, taken;          // queued jobs 0 to posted - 1; those below taken are taken
    int64_t ended_count;            // queued jobs ended
    bool batched;                   // the jobs come in batches, not posted one at a time
    int64_t base;                   // batches: the first job of the batch, which run is told is job 0
    int64_t waited;                 // posted: the jobs below it have all ended and been waited for
    int64_t ended_mark[pool_window];  // posted: job j at or above waited has ended once
                                      // ended_mark[j % pool_window] == j + 1
    int32_t side_posted;            // side jobs 0 to side_posted - 1
    int32_t side_next;              // none below it waits
    side_state side[pool_max_side_jobs];
    bool quit;
};

// Starts up to threads - 1 workers (threads at most pool_max_threads) that
// run queued jobs with run and side jobs with run_side. Returns how many
// threads the pool has, the caller's included: fewer when the system
// refuses one, 1 at least.
int32_t pool_begin(job_pool* p, int32_t threads, pool_job run, pool_job run_side, void* context);

// Ends the workers once each has ended its job in hand; queued and side
// jobs not taken are dropped. Nothing for a pool ended already.
void pool_end(job_pool* p);

// Jobs posted one at a time, which run is told by the number pool_post
// returned.

// Queues the next job, numbered from 0 in the order posted, and returns
// its number. The oldest job not yet waited for must be less than
// pool_window jobs older than this one.
int64_t pool_post(job_pool* p);

// Helps with the queued jobs on the calling thread until job and every job
// posted before it have ended. Once it returns, nothing of theirs runs.
void pool_wait(job_pool* p, int64_t job);

// Whether job has ended, without waiting.
bool pool_ended(job_pool* p, int64_t job);

// Batches of jobs, which run is told are 0 to jobs - 1, one batch at a time.

// Queues a batch and returns at once; the batch before must be finished.
void pool_start(job_pool* p, int32_t jobs);

// Takes the batch's jobs on the calling thread too until none is left, then
// waits for the workers' last ones.
void pool_finish(job_pool* p);

// Side jobs, numbered from 0 over the pool's life, which the workers take
// before any queued job.

// Makes side jobs 0 to count - 1 waiting (count at most pool_max_side_jobs).
void pool_post_sides(job_pool* p, int32_t count);

// Runs side job s on the calling thread if no worker has taken it, else
// waits until it has ended.
void pool_wait_side(job_pool* p, int32_t s);
