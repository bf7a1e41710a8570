// The pool's workers: each takes a waiting side job if there is one, else
// the oldest queued job, and marks it ended; none waits for the others, so
// one slow thread holds up only the jobs it has in hand.
#include "audio/pool.h"

#include <cassert>

namespace {

// The lowest waiting side job, or -1; under the lock.
int32_t waiting_side(job_pool* p)
{
    while (p->side_next < p->side_posted && p->side[p->side_next] != side_waiting)
        p->side_next++;
    return p->side_next < p->side_posted ? p->side_next : -1;
}

// Runs queued job j on thread t and marks it ended; called and returns
// with the lock held.
void run_queued(job_pool* p, int64_t j, int32_t t)
{
    int64_t base = p->base;
    thread_lock_give(&p->lock);
    p->run(p->context, j - base, t);
    thread_lock_take(&p->lock);
    p->ended_mark[j % pool_window] = j + 1;
    p->ended_count++;
    thread_condition_wake_all(&p->ended);
}

void run_side(job_pool* p, int32_t s, int32_t t)
{
    p->side[s] = side_running;
    thread_lock_give(&p->lock);
    p->run_side(p->context, s, t);
    thread_lock_take(&p->lock);
    p->side[s] = side_ended;
    thread_condition_wake_all(&p->ended);
}

void pool_worker_entry(void* arg)
{
    pool_worker* w = static_cast<pool_worker*>(arg);
    job_pool* p = w->pool;
    thread_lock_take(&p->lock);
    for (;;) {
        int32_t s = -1;
        while (!p->quit && (s = waiting_side(p)) < 0 && p->taken == p->posted)
            thread_condition_wait(&p->work, &p->lock);
        if (p->quit)
            break;
        if (s >= 0)
            run_side(p, s, w->thread);
        else
            run_queued(p, p->taken++, w->thread);
    }
    thread_lock_give(&p->lock);
}

}  // namespace

int32_t pool_begin(job_pool* p, int32_t threads, pool_job run, pool_job run_side, void* context)
{
    assert(threads >= 1 && threads <= pool_max_threads);
    p->run = run;
    p->run_side = run_side;
    p->context = context;
    p->posted = p->taken = p->ended_count = p->base = p->waited = 0;
    p->batched = false;
    for (int64_t& m : p->ended_mark)
        m = 0;
    p->side_posted = p->side_next = 0;
    p->quit = false;
    thread_lock_begin(&p->lock);
    thread_condition_begin(&p->work);
    thread_condition_begin(&p->ended);
    p->threads = 1;
    for (int32_t t = 1; t < threads; t++) {
        p->arg[t] = {p, t};
        if (!start_worker_thread(&p->worker[t], pool_worker_entry, &p->arg[t]))
            break;
        p->threads = t + 1;
    }
    return p->threads;
}

int64_t pool_post(job_pool* p)
{
    thread_lock_take(&p->lock);
    assert(!p->batched);
    int64_t j = p->posted++;
    // Job j's place in the ring was job (j - pool_window)'s, which must
    // have been waited for: until then its end may still be marked there,
    // over this one's.
    assert(j - p->waited < pool_window);
    thread_lock_give(&p->lock);
    thread_condition_wake_one(&p->work);
    return j;
}

void pool_wait(job_pool* p, int64_t job)
{
    thread_lock_take(&p->lock);
    assert(!p->batched && job < p->posted);
    // Jobs end in any order: one taken early may still run after a later
    // one has ended, so each is looked at in turn.
    while (p->waited <= job) {
        if (p->ended_mark[p->waited % pool_window] == p->waited + 1)
            p->waited++;
        else if (p->taken < p->posted)
            run_queued(p, p->taken++, 0);
        else
            thread_condition_wait(&p->ended, &p->lock);
    }
    thread_lock_give(&p->lock);
}

void pool_start(job_pool* p, int32_t jobs)
{
    thread_lock_take(&p->lock);
    assert((p->batched || p->posted == 0) && p->ended_count == p->posted);
    p->batched = true;
    p->base = p->posted;
    p->posted += jobs;
    thread_lock_give(&p->lock);
    thread_condition_wake_all(&p->work);
}

void pool_finish(job_pool* p)
{
    thread_lock_take(&p->lock);
    while (p->ended_count < p->posted) {
        if (p->taken < p->posted)
            run_queued(p, p->taken++, 0);
        else
            thread_condition_wait(&p->ended, &p->lock);
    }
    thread_lock_give(&p->lock);
}

bool pool_ended(job_pool* p, int64_t job)
{
    thread_lock_take(&p->lock);
    assert(!p->batched && job < p->posted);
    bool ended = job < p->waited || p->ended_mark[job % pool_window] == job + 1;
    thread_lock_give(&p->lock);
    return ended;
}

void pool_post_sides(job_pool* p, int32_t count)
{
    assert(count <= pool_max_side_jobs);
    thread_lock_take(&p->lock);
    for (int32_t s = p->side_posted; s < count; s++)
        p->side[s] = side_waiting;
    p->side_posted = count;
    thread_lock_give(&p->lock);
    thread_condition_wake_all(&p->work);
}

void pool_wait_side(job_pool* p, int32_t s)
{
    thread_lock_take(&p->lock);
    assert(s < p->side_posted);
    if (p->side[s] == side_waiting)
        run_side(p, s, 0);
    while (p->side[s] != side_ended)
        thread_condition_wait(&p->ended, &p->lock);
    thread_lock_give(&p->lock);
}

void pool_end(job_pool* p)
{
    if (p->threads == 0)
        return;
    thread_lock_take(&p->lock);
    p->quit = true;
    thread_lock_give(&p->lock);
    thread_condition_wake_all(&p->work);
    for (int32_t t = 1; t < p->threads; t++)
        join_worker_thread(&p->worker[t]);
    p->threads = 0;
    thread_condition_end(&p->ended);
    thread_condition_end(&p->work);
    thread_lock_end(&p->lock);
}
