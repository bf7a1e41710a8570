// The early syncs of a track's file, on one thread: one at a time, each
// asked for by the writing thread and waited for before the next is asked,
// so that the disk is never more than two steps behind and a failure is
// seen before the file is complete. Each starts the writing of what came
// since the one before and waits for what came before that.
#include "audio/early_sync.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/threads.h"

namespace {

struct early_syncs {
    std::thread thread;
    bool running;           // the thread was started
    io_handle out;
    int64_t unsynced;       // bytes written since a sync was last asked for
    int64_t written;        // bytes written in all
    int64_t asked_from;     // the sync asked for starts the writing from there
    int64_t next_from;      // and the next one from there
    std::mutex lock;
    std::condition_variable wake, idle;
    bool asked, busy, quit;
    bool failed;            // a sync failed, with error
    io_error error;
};
early_syncs early;

void early_sync_worker(void*)
{
    std::unique_lock<std::mutex> hold(early.lock);
    for (;;) {
        while (!early.quit && !early.asked)
            early.wake.wait(hold);
        if (early.quit)
            return;
        early.asked = false;
        early.busy = true;
        hold.unlock();
        io_error err = 0;
        bool synced = io_sync_early(early.out, early.asked_from, &err);
        hold.lock();
        early.busy = false;
        if (!synced && !early.failed) {
            early.failed = true;
            early.error = err;
        }
        early.idle.notify_all();
    }
}

// Waits under hold until no sync is asked for or under way.
void wait_idle(std::unique_lock<std::mutex>& hold)
{
    while (early.busy || early.asked)
        early.idle.wait(hold);
}

}  // namespace

void early_sync_begin(io_handle out)
{
    early.out = out;
    early.unsynced = early.written = early.asked_from = early.next_from = 0;
    early.asked = early.busy = early.quit = early.failed = false;
    early.error = 0;
    early.running = start_worker_thread(&early.thread, early_sync_worker, nullptr);
}

bool early_sync_write(io_handle out, const unsigned char* buf, int64_t n, io_error* err)
{
    if (!io_write(out, buf, n, err))
        return false;
    if (!early.running)
        return true;
    std::unique_lock<std::mutex> hold(early.lock);
    early.unsynced += n;
    early.written += n;
    if (early.unsynced >= early_sync_bytes) {
        wait_idle(hold);
        early.unsynced = 0;
        if (!early.failed) {
            early.asked_from = early.next_from;
            early.next_from = early.written;
            early.asked = true;
            early.wake.notify_one();
        }
    }
    if (early.failed) {
        *err = early.error;
        return false;
    }
    return true;
}

bool early_sync_settled(io_error* err)
{
    if (!early.running)
        return true;
    std::unique_lock<std::mutex> hold(early.lock);
    wait_idle(hold);
    if (early.failed)
        *err = early.error;
    return !early.failed;
}

void early_sync_end()
{
    if (!early.running)
        return;
    {
        std::lock_guard<std::mutex> hold(early.lock);
        early.quit = true;
    }
    early.wake.notify_one();
    early.thread.join();
    early.running = false;
}
