// The Ogg Vorbis file of one track at a time: the encoder, the pool that
// runs its batches' jobs, and the pages gathered into large writes.
#include "audio/ogg/ogg_file.h"

#include <cassert>
#include <cerrno>

#include "audio/early_sync.h"
#include "audio/ogg/ogg_encode.h"
#include "audio/pcm.h"
#include "audio/pool.h"
#include "audio/threads.h"

namespace {

constexpr int64_t ogg_out_capacity = 262144;  // pages gathered before a write

struct ogg_file {
    job_pool pool;
    ogg_encoder encoder;
    bool encoding;  // the encoder holds its storage
    // Pages not yet written: a write's worth, and room for the pages of
    // the packet that passes it.
    unsigned char out_bytes[ogg_out_capacity + ogg_headers_room];
    ogg_bytes out;
};

ogg_file file;

void batch_job(void* context, int64_t job, int32_t thread)
{
    ogg_encode_job(static_cast<ogg_encoder*>(context), static_cast<int32_t>(job), thread);
}

bool write_out(io_handle out, io_error* err)
{
    bool ok = early_sync_write(out, file.out.data, file.out.size, err);
    file.out.size = 0;
    return ok;
}

}  // namespace

void ogg_file_end()
{
    ogg_file_abandon();
    pool_end(&file.pool);
}

bool ogg_file_head(io_handle out, int32_t quality, uint32_t serial, const char* vendor, const char* const* comments,
                   int32_t count, io_error* err)
{
    file.out = {file.out_bytes, 0, static_cast<int64_t>(sizeof file.out_bytes)};
    // The encoder's storage first, for fewer threads where memory does not
    // allow it for one per processor; then the threads, which the system
    // may refuse too: those it starts share the batches.
    int32_t threads = usable_cpu_count();
    threads = threads < ogg_max_threads ? threads : ogg_max_threads;
    for (;; threads /= 2) {
        if (ogg_encode_start(&file.encoder, quality, serial, threads, &file.pool, vendor, comments, count, &file.out))
            break;
        if (threads == 1) {
            *err = ENOMEM;
            return false;
        }
    }
    file.encoding = true;
    pool_begin(&file.pool, threads, batch_job, nullptr, &file.encoder);
    return write_out(out, err);
}

bool ogg_file_take(io_handle out, const unsigned char* pcm, int32_t n, io_error* err)
{
    assert(file.encoding && n % bytes_per_frame == 0);
    for (int64_t frames = n / bytes_per_frame;;) {
        int64_t taken = ogg_encode_frames(&file.encoder, pcm, frames, &file.out);
        pcm += taken * bytes_per_frame;
        frames -= taken;
        if (frames == 0)
            return file.out.size < ogg_out_capacity || write_out(out, err);
        if (!write_out(out, err))
            return false;
    }
}

bool ogg_file_finish(io_handle out, io_error* err)
{
    while (!ogg_encode_finish(&file.encoder, &file.out))
        if (!write_out(out, err)) {
            ogg_file_abandon();
            return false;
        }
    ogg_file_abandon();
    return write_out(out, err);
}

void ogg_file_abandon()
{
    if (file.encoding)
        ogg_encode_free(&file.encoder);
    file.encoding = false;
}
