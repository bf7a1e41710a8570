// The writes of a track's file, with what is already written synced on a
// thread of its own as the file grows, so that the sync before the file is
// named has only the last of it left to wait for.
#pragma once

#include <cstdint>

#include "audio/io.h"

// A sync is asked for each time another early_sync_bytes have been written.
constexpr int64_t early_sync_bytes = 2 << 20;

// Starts the syncs of out's data; without a thread for them only the
// last sync, the caller's, is made.
void early_sync_begin(io_handle out);

// Writes all n bytes to the file at its position and counts them. Each
// early_sync_bytes a sync of what is written is asked for, once the one
// asked before has ended. False with *err when the write fails or a sync
// asked before it has failed: such a failure fails the file as the last
// sync's would.
bool early_sync_write(io_handle out, const unsigned char* buf, int64_t n, io_error* err);

// Waits for the sync under way, if any; false with *err when one failed.
bool early_sync_settled(io_error* err);

// Ends the thread once its sync under way is done, before the file is closed.
void early_sync_end();
