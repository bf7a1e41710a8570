// The early syncs of a track's file, on one thread: one at a time, each
// asked for by the writing thread and waited for before the next is asked,
// so that the disk is never more than two steps behind and a failure is
// seen before the file is complete. Each starts the writing of what came
// since the one before and waits for what came before that.
#include "audio/early_sync.h"

#include "audio/threads.h"

namespace {

struct early_syncs {
    worker_thread thread;
    bool running;           // the thread was started
    io_handle out;
    int64_t unsynced;       // bytes written since a sync was last asked for
    int64_t written;        // bytes written in all
    int64_t asked_from;     // the sync asked for starts the writing from there
    int64_t next_from;      // and the next one from there
    thread_lock lock;
    thread_condition wake, idle;
    bool asked, busy, quit;
    bool failed;            // a sync failed, with error
    io_error error;
};
early_syncs early;

void early_sync_worker(void*)
{
    thread_lock_take(&early.lock);
    for (;;) {
        while (!early.quit && !early.asked)
            thread_condition_wait(&early.wake, &early.lock);
        if (early.quit)
            break;
        early.asked = false;
        early.busy = true;
        thread_lock_give(&early.lock);
        io_error err = 0;
        bool synced = io_sync_early(early.out, early.asked_from, &err);
        thread_lock_take(&early.lock);
        early.busy = false;
        if (!synced && !early.failed) {
            early.failed = true;
            early.error = err;
        }
        thread_condition_wake_all(&early.idle);
    }
    thread_lock_give(&early.lock);
}

// Waits, holding the lock, until no sync is asked for or under way.
void wait_idle()
{
    while (early.busy || early.asked)
        thread_condition_wait(&early.idle, &early.lock);
}

}  // namespace

void early_sync_begin(io_handle out)
{
    early.out = out;
    early.unsynced = early.written = early.asked_from = early.next_from = 0;
    early.asked = early.busy = early.quit = early.failed = false;
    early.error = 0;
    thread_lock_begin(&early.lock);
    thread_condition_begin(&early.wake);
    thread_condition_begin(&early.idle);
    early.running = start_worker_thread(&early.thread, early_sync_worker, nullptr);
    if (!early.running) {
        thread_condition_end(&early.idle);
        thread_condition_end(&early.wake);
        thread_lock_end(&early.lock);
    }
}

bool early_sync_write(io_handle out, const unsigned char* buf, int64_t n, io_error* err)
{
    if (!io_write(out, buf, n, err))
        return false;
    if (!early.running)
        return true;
    thread_lock_take(&early.lock);
    early.unsynced += n;
    early.written += n;
    if (early.unsynced >= early_sync_bytes) {
        wait_idle();
        early.unsynced = 0;
        if (!early.failed) {
            early.asked_from = early.next_from;
            early.next_from = early.written;
            early.asked = true;
            thread_condition_wake_one(&early.wake);
        }
    }
    bool failed = early.failed;
    if (failed)
        *err = early.error;
    thread_lock_give(&early.lock);
    return !failed;
}

bool early_sync_settled(io_error* err)
{
    if (!early.running)
        return true;
    thread_lock_take(&early.lock);
    wait_idle();
    bool failed = early.failed;
    if (failed)
        *err = early.error;
    thread_lock_give(&early.lock);
    return !failed;
}

void early_sync_end()
{
    if (!early.running)
        return;
    thread_lock_take(&early.lock);
    early.quit = true;
    thread_lock_give(&early.lock);
    thread_condition_wake_one(&early.wake);
    join_worker_thread(&early.thread);
    early.running = false;
    thread_condition_end(&early.idle);
    thread_condition_end(&early.wake);
    thread_lock_end(&early.lock);
}
