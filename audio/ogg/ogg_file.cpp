// The Ogg Vorbis file of one track: the encoder, the pool that runs its
// jobs, and the pages gathered into large writes.
#include "audio/ogg/ogg_file.h"

#include <cassert>
#include <cerrno>

#include "audio/early_sync.h"
#include "audio/pcm.h"
#include "audio/threads.h"

namespace {

constexpr size_t ogg_out_capacity = 262144;  // pages gathered before a write

void block_job(void* context, int64_t job, int32_t thread)
{
    ogg_encode_job(static_cast<ogg_encoder*>(context), job, thread);
}

bool write_out(ogg_file* f, io_handle out, io_error* err)
{
    bool ok = early_sync_write(out, f->out.data(), static_cast<int64_t>(f->out.size()), err);
    f->out.clear();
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
    int32_t want = usable_cpu_count();
    want = want < ogg_max_threads ? want : ogg_max_threads;
    f->encoding = false;
    pool_begin(&f->pool, want, block_job, nullptr, &f->encoder);
}

void ogg_file_end(ogg_file* f)
{
    abandon(f);
    pool_end(&f->pool);
}

bool ogg_file_head(ogg_file* f, io_handle out, int32_t quality, uint32_t serial, const char* vendor,
                   const char* const* comments, int32_t count, io_error* err)
{
    f->out.clear();
    if (!ogg_encode_start(&f->encoder, quality, serial, &f->pool, vendor, comments, count, &f->out)) {
        *err = ENOMEM;
        return false;
    }
    f->encoding = true;
    return write_out(f, out, err);
}

bool ogg_file_take(ogg_file* f, io_handle out, const unsigned char* pcm, int32_t n, io_error* err)
{
    assert(f->encoding && n % bytes_per_frame == 0);
    ogg_encode_frames(&f->encoder, pcm, n / bytes_per_frame, &f->out);
    return f->out.size() < ogg_out_capacity || write_out(f, out, err);
}

bool ogg_file_finish(ogg_file* f, io_handle out, io_error* err)
{
    ogg_encode_finish(&f->encoder, &f->out);
    abandon(f);
    return write_out(f, out, err);
}
