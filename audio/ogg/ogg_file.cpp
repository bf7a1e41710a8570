// The Ogg Vorbis file of one track: the encoder, the pool that runs its
// jobs, and the pages gathered into large writes.
#include "audio/ogg/ogg_file.h"

#include <cassert>
#include <cerrno>

#include "audio/early_sync.h"
#include "audio/pcm.h"
#include "audio/threads.h"

namespace {

void block_job(void* context, int64_t job, int32_t thread)
{
    ogg_encode_job(static_cast<ogg_encoder*>(context), job, thread);
}

bool write_out(ogg_file* f, io_handle out, io_error* err)
{
    bool ok = early_sync_write(out, f->out.data, f->out.size, err);
    f->out.size = 0;
    return ok;
}

void abandon(ogg_file* f)
{
    if (f->encoding)
        ogg_encode_free(&f->encoder);
    f->encoding = false;
}

}  // namespace

void ogg_file_begin(ogg_file* f)
{
    f->pooled = false;
    f->encoding = false;
    f->out = {f->out_bytes, 0, static_cast<int64_t>(sizeof f->out_bytes)};
}

void ogg_file_end(ogg_file* f)
{
    abandon(f);
    if (f->pooled)
        pool_end(&f->pool);
    f->pooled = false;
}

bool ogg_file_head(ogg_file* f, io_handle out, int32_t quality, uint32_t serial, const char* vendor,
                   const char* const* comments, int32_t count, io_error* err)
{
    assert(!f->pooled && !f->encoding);
    f->out.size = 0;
    // The encoder's storage first, for fewer threads where memory does not
    // allow it for one per processor; then the threads, which the system
    // may refuse too: those it starts share the jobs.
    int32_t threads = usable_cpu_count();
    threads = threads < ogg_max_threads ? threads : ogg_max_threads;
    for (;; threads /= 2) {
        if (ogg_encode_start(&f->encoder, quality, serial, threads, &f->pool, vendor, comments, count, &f->out))
            break;
        if (threads == 1) {
            *err = ENOMEM;
            return false;
        }
    }
    f->encoding = true;
    pool_begin(&f->pool, threads, block_job, nullptr, &f->encoder);
    f->pooled = true;
    return write_out(f, out, err);
}

bool ogg_file_take(ogg_file* f, io_handle out, const unsigned char* pcm, int32_t n, io_error* err)
{
    assert(f->encoding && n % bytes_per_frame == 0);
    for (int64_t frames = n / bytes_per_frame;;) {
        int64_t taken = ogg_encode_frames(&f->encoder, pcm, frames, &f->out);
        pcm += taken * bytes_per_frame;
        frames -= taken;
        if (frames == 0)
            return f->out.size < ogg_out_capacity || write_out(f, out, err);
        if (!write_out(f, out, err))
            return false;
    }
}

bool ogg_file_finish(ogg_file* f, io_handle out, io_error* err)
{
    while (!ogg_encode_finish(&f->encoder, &f->out))
        if (!write_out(f, out, err)) {
            abandon(f);
            return false;
        }
    abandon(f);
    return write_out(f, out, err);
}
