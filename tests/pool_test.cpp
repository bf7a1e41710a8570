// The job pool on real threads: every job run once whichever way it is
// queued, the caller and the workers taking jobs at the same time, and the
// side jobs taken by a worker while the caller is held up. The orderings
// between threads are built with conditions, never with sleeps; a pool
// that fails to run two jobs at once hangs the test rather than passes it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "audio/pool.h"

namespace {

constexpr int queued_jobs = 16;
constexpr int side_jobs = 8;

// What the jobs of one test share: how often each ran, on which thread and
// in which order they started, and which have started, for the jobs that
// wait for one another.
struct job_log {
    std::atomic<int> queued_runs[queued_jobs];
    std::atomic<int> side_runs[side_jobs];
    std::atomic<int> queued_thread[queued_jobs];
    std::atomic<int> side_thread[side_jobs];
    std::atomic<int> out_of_range;  // jobs told a number outside their kind's

    std::mutex lock;
    std::condition_variable changed;
    int starts;  // jobs started so far
    int queued_start[queued_jobs];  // when each started, counting from 1; 0 not yet
    int side_start[side_jobs];
    int go;  // 1 once the test lets job 0 go on
    int32_t threads;
    // Job 0 goes on only once this is not 0: another job's start, or go.
    const int* release;
};

void clear(job_log* log)
{
    for (int j = 0; j < queued_jobs; j++) {
        log->queued_runs[j] = 0;
        log->queued_thread[j] = -1;
        log->queued_start[j] = 0;
    }
    for (int s = 0; s < side_jobs; s++) {
        log->side_runs[s] = 0;
        log->side_thread[s] = -1;
        log->side_start[s] = 0;
    }
    log->out_of_range = 0;
    log->starts = 0;
    log->go = 0;
    log->release = nullptr;
}

void mark_started(job_log* log, int* start)
{
    std::lock_guard<std::mutex> hold(log->lock);
    *start = ++log->starts;
    log->changed.notify_all();
}

// Waits until *flag (a job's start, or go) is not 0.
void wait_until(job_log* log, const int* flag)
{
    std::unique_lock<std::mutex> hold(log->lock);
    while (*flag == 0)
        log->changed.wait(hold);
}

void let_go(job_log* log)
{
    std::lock_guard<std::mutex> hold(log->lock);
    log->go = 1;
    log->changed.notify_all();
}

void queued_job(void* context, int64_t job, int32_t thread)
{
    job_log* log = static_cast<job_log*>(context);
    if (job < 0 || job >= queued_jobs || thread < 0 || thread >= log->threads) {
        log->out_of_range++;
        return;
    }
    mark_started(log, &log->queued_start[job]);
    if (job == 0 && log->release != nullptr)
        wait_until(log, log->release);
    log->queued_thread[job] = thread;
    log->queued_runs[job]++;
}

void side_job(void* context, int64_t job, int32_t thread)
{
    job_log* log = static_cast<job_log*>(context);
    if (job < 0 || job >= side_jobs || thread < 0 || thread >= log->threads) {
        log->out_of_range++;
        return;
    }
    mark_started(log, &log->side_start[job]);
    log->side_thread[job] = thread;
    log->side_runs[job]++;
}

// The two ways of queueing jobs, each given the count to queue and then
// waited for.
enum queueing { posted_one_by_one, in_a_batch };

void queue_and_wait(job_pool* p, queueing way, int jobs)
{
    if (way == posted_one_by_one) {
        int64_t last = -1;
        for (int j = 0; j < jobs; j++)
            last = pool_post(p);
        pool_wait(p, last);
    } else {
        pool_start(p, jobs);
        pool_finish(p);
    }
}

const queueing both_ways[] = {posted_one_by_one, in_a_batch};

TEST(job_pool, every_queued_and_side_job_runs_exactly_once)
{
    for (queueing way : both_ways) {
        SCOPED_TRACE(way == posted_one_by_one ? "posted one by one" : "in batches");
        job_log log;
        clear(&log);
        job_pool pool;
        log.threads = pool_begin(&pool, 4, queued_job, side_job, &log);
        pool_post_sides(&pool, side_jobs);
        // A second batch numbers its jobs from 0 again.
        int rounds = way == in_a_batch ? 2 : 1;
        for (int round = 0; round < rounds; round++) {
            SCOPED_TRACE(round);
            for (std::atomic<int>& r : log.queued_runs)
                r = 0;
            queue_and_wait(&pool, way, queued_jobs);
            for (int j = 0; j < queued_jobs; j++)
                EXPECT_EQ(log.queued_runs[j], 1) << "queued job " << j;
        }
        for (int s = 0; s < side_jobs; s++)
            pool_wait_side(&pool, s);
        pool_end(&pool);
        for (int s = 0; s < side_jobs; s++)
            EXPECT_EQ(log.side_runs[s], 1) << "side job " << s;
        EXPECT_EQ(log.out_of_range, 0);
    }
}

TEST(job_pool, a_job_waiting_for_a_second_one_to_start_ends_on_two_threads)
{
    for (queueing way : both_ways) {
        SCOPED_TRACE(way == posted_one_by_one ? "posted one by one" : "in a batch");
        job_log log;
        clear(&log);
        log.release = &log.queued_start[1];
        job_pool pool;
        log.threads = pool_begin(&pool, 2, queued_job, nullptr, &log);
        if (log.threads < 2) {
            pool_end(&pool);
            GTEST_SKIP() << "the system gave the pool no second thread";
        }
        queue_and_wait(&pool, way, 2);
        EXPECT_EQ(log.queued_runs[0], 1);
        EXPECT_EQ(log.queued_runs[1], 1);
        EXPECT_NE(log.queued_thread[0], log.queued_thread[1]);
        pool_end(&pool);
    }
}

TEST(job_pool, side_jobs_run_on_a_worker_while_the_caller_is_busy)
{
    // The worker is held in job 0 while a side job and job 1 are queued
    // behind it; then the caller waits, taking no job, until the side job
    // has started. The worker must take the side job, and before job 1.
    job_log log;
    clear(&log);
    log.release = &log.go;
    job_pool pool;
    log.threads = pool_begin(&pool, 2, queued_job, side_job, &log);
    if (log.threads < 2) {
        pool_end(&pool);
        GTEST_SKIP() << "the system gave the pool no second thread";
    }
    pool_post(&pool);
    wait_until(&log, &log.queued_start[0]);
    pool_post_sides(&pool, 1);
    int64_t last = pool_post(&pool);
    let_go(&log);
    wait_until(&log, &log.side_start[0]);
    pool_wait(&pool, last);
    pool_wait_side(&pool, 0);
    EXPECT_EQ(log.side_thread[0], 1);
    EXPECT_LT(log.side_start[0], log.queued_start[1]);
    EXPECT_EQ(log.side_runs[0], 1);
    pool_end(&pool);
}

TEST(job_pool, a_wait_returns_only_once_every_earlier_job_has_ended)
{
    // The worker takes job 0, which goes on only once job 2 has started.
    // The caller, waiting for job 1, runs job 1, which ends before job 0:
    // it must go on helping, with job 2, until job 0 has ended too.
    job_log log;
    clear(&log);
    log.release = &log.queued_start[2];
    job_pool pool;
    log.threads = pool_begin(&pool, 2, queued_job, nullptr, &log);
    if (log.threads < 2) {
        pool_end(&pool);
        GTEST_SKIP() << "the system gave the pool no second thread";
    }
    pool_post(&pool);
    wait_until(&log, &log.queued_start[0]);
    int64_t second = pool_post(&pool);
    int64_t third = pool_post(&pool);
    pool_wait(&pool, second);
    EXPECT_EQ(log.queued_runs[0], 1);
    EXPECT_TRUE(pool_ended(&pool, 0));
    // A pool that returned too soon is let end all the same.
    pool_wait(&pool, third);
    pool_end(&pool);
}

}  // namespace
