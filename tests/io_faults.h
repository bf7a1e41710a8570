// Faults on request in the real I/O layer, which the fault tests link wrapped
// (ld's --wrap): the Nth call of a kind fails with a chosen error.
#pragma once

#include "audio/io.h"

enum fault_kind {
    no_fault,
    fail_open,   // the open fails
    fail_read,   // the read fails
    short_read,  // the read stops one byte short, as where a file ends
    changed_read,  // from the nth read of byte `at` of the file on, that byte reads changed, as in
                   // a file another program rewrote meanwhile
    fail_write,  // the write writes nothing and fails
    fail_write_at,  // the positioned write (a FLAC file's metadata, last) writes nothing and fails
    fail_sync,   // waiting for the data to reach the disk fails
    fail_close,  // the close reports an error (the file is closed all the same)
};

struct io_fault_plan {
    fault_kind kind;
    int nth;         // counting the calls of that kind from 1, since the plan was set
    io_error error;  // what the failing call reports
    int64_t at = 0;  // changed_read: the byte
};

void set_io_faults(const io_fault_plan& plan);

// Makes the nth sync since the plan was set (io_sync or io_sync_early,
// counted as the plan counts them) wait, once begun and before it fails or
// passes, until release_held_sync; 0 holds none.
void hold_sync(int nth);
void release_held_sync();

// Since the plan was set: the io_write calls made before the nth io_sync
// began (-1 when there was none, or for n past 8), the syncs and the writes.
int io_writes_before_sync(int nth);
int io_syncs_made();
int io_writes_made();
