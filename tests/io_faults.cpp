// The wrappers that ld's --wrap puts between the programs' code and the real
// I/O layer: each passes the call through, unless the plan says it fails.
#include "tests/io_faults.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Atomic: a file's early syncs are made on a thread of their own.
static io_fault_plan plan;
static std::atomic<int> opens, reads, writes, writes_at, syncs, closes, reads_of_byte;
static std::atomic<int> writes_at_sync[8];

// The sync held back, and whether the test has let it go on.
static std::mutex hold_lock;
static std::condition_variable hold_changed;
static int held_sync;
static bool released;

void hold_sync(int nth)
{
    std::lock_guard<std::mutex> hold(hold_lock);
    held_sync = nth;
    released = false;
}

void release_held_sync()
{
    std::lock_guard<std::mutex> hold(hold_lock);
    released = true;
    hold_changed.notify_all();
}

void set_io_faults(const io_fault_plan& p)
{
    plan = p;
    opens = reads = writes = writes_at = syncs = closes = reads_of_byte = 0;
    for (std::atomic<int>& w : writes_at_sync)
        w = -1;
    hold_sync(0);
}

int io_writes_before_sync(int nth)
{
    return nth >= 1 && nth <= 8 ? writes_at_sync[nth - 1].load() : -1;
}

int io_syncs_made()
{
    return syncs;
}

int io_writes_made()
{
    return writes;
}

// Counts a call; true when it is the one the plan makes fail in this way.
static bool strikes(std::atomic<int>* counter, fault_kind kind)
{
    return ++*counter == plan.nth && plan.kind == kind;
}

// Counts a sync, notes the writes made before it and holds it if asked;
// true when the plan makes it fail.
static bool sync_strikes()
{
    int made = syncs + 1;
    if (made <= 8)
        writes_at_sync[made - 1] = writes.load();
    bool fails = strikes(&syncs, fail_sync);
    std::unique_lock<std::mutex> hold(hold_lock);
    while (made == held_sync && !released)
        hold_changed.wait(hold);
    return fails;
}

extern "C" {

io_handle __real_io_open_read(const char* name, open_status* status, io_error* err);
int64_t __real_io_read_at(io_handle h, unsigned char* buf, int64_t n, int64_t pos, io_error* err);
bool __real_io_write(io_handle h, const unsigned char* buf, int64_t n, io_error* err);
bool __real_io_write_at(io_handle h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err);
bool __real_io_sync(io_handle h, io_error* err);
bool __real_io_sync_early(io_handle h, int64_t from, io_error* err);
bool __real_io_close(io_handle h, io_error* err);

io_handle __wrap_io_open_read(const char* name, open_status* status, io_error* err)
{
    if (strikes(&opens, fail_open)) {
        *status = open_failed;
        *err = plan.error;
        return no_handle;
    }
    return __real_io_open_read(name, status, err);
}

int64_t __wrap_io_read_at(io_handle h, unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    if (strikes(&reads, fail_read)) {
        *err = plan.error;
        return -1;
    }
    bool cut = plan.kind == short_read && reads == plan.nth;
    int64_t got = __real_io_read_at(h, buf, cut ? n - 1 : n, pos, err);
    // Reads on several threads may meet the byte in either order: the
    // first nth - 1 of them see it as it was.
    if (plan.kind == changed_read && pos <= plan.at && plan.at < pos + got && ++reads_of_byte >= plan.nth)
        buf[plan.at - pos] ^= 0x01;
    return got;
}

bool __wrap_io_write(io_handle h, const unsigned char* buf, int64_t n, io_error* err)
{
    if (strikes(&writes, fail_write)) {
        *err = plan.error;
        return false;
    }
    return __real_io_write(h, buf, n, err);
}

bool __wrap_io_write_at(io_handle h, const unsigned char* buf, int64_t n, int64_t pos, io_error* err)
{
    if (strikes(&writes_at, fail_write_at)) {
        *err = plan.error;
        return false;
    }
    return __real_io_write_at(h, buf, n, pos, err);
}

bool __wrap_io_sync(io_handle h, io_error* err)
{
    if (sync_strikes()) {
        *err = plan.error;
        return false;
    }
    return __real_io_sync(h, err);
}

// Counted with the syncs, as one of them.
bool __wrap_io_sync_early(io_handle h, int64_t from, io_error* err)
{
    if (sync_strikes()) {
        *err = plan.error;
        return false;
    }
    return __real_io_sync_early(h, from, err);
}

bool __wrap_io_close(io_handle h, io_error* err)
{
    bool ok = __real_io_close(h, err);
    if (strikes(&closes, fail_close)) {
        *err = plan.error;
        return false;
    }
    return ok;
}

}  // extern "C"
