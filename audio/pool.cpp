// The pool's workers: each waits for a batch, takes its jobs by number
// until none is left, and says so when it is done.
#include "audio/pool.h"

#include <cassert>

#include "audio/threads.h"

// Takes the batch's jobs until none is left.
static void take_jobs(job_pool* p, int32_t thread)
{
    for (int32_t j = p->next_job.fetch_add(1); j < p->jobs; j = p->next_job.fetch_add(1))
        p->run(p->context, j, thread);
}

// A worker's life: each batch's jobs as it starts, until told to quit.
static void pool_worker_entry(void* arg)
{
    pool_worker* w = static_cast<pool_worker*>(arg);
    job_pool* p = w->pool;
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(p->lock);
            while (!p->quit && p->generation == seen)
                p->start.wait(hold);
            if (p->quit)
                return;
            seen = p->generation;
        }
        take_jobs(p, w->thread);
        std::lock_guard<std::mutex> hold(p->lock);
        if (--p->busy == 0)
            p->finished.notify_one();
    }
}

int32_t pool_begin(job_pool* p, int32_t threads, pool_job run, void* context)
{
    assert(threads >= 1 && threads <= pool_max_threads);
    p->run = run;
    p->context = context;
    p->in_flight = false;
    p->jobs = 0;
    p->generation = 0;
    p->busy = 0;
    p->quit = false;
    p->threads = 1;
    for (int32_t t = 1; t < threads; t++) {
        p->arg[t] = {p, t};
        if (!start_worker_thread(&p->worker[t], pool_worker_entry, &p->arg[t]))
            break;
        p->threads = t + 1;
    }
    return p->threads;
}

void pool_start(job_pool* p, int32_t jobs)
{
    assert(!p->in_flight);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->jobs = jobs;
        p->next_job.store(0);
        p->busy = p->threads - 1;
        p->generation++;
        p->in_flight = true;
    }
    p->start.notify_all();
}

void pool_finish(job_pool* p)
{
    if (!p->in_flight)
        return;
    take_jobs(p, 0);
    {
        std::unique_lock<std::mutex> hold(p->lock);
        while (p->busy > 0)
            p->finished.wait(hold);
    }
    p->in_flight = false;
}

bool pool_in_flight(const job_pool* p)
{
    return p->in_flight;
}

void pool_end(job_pool* p)
{
    assert(!p->in_flight);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->quit = true;
    }
    p->start.notify_all();
    for (int32_t t = 1; t < p->threads; t++)
        p->worker[t].join();
    p->threads = 0;
}
