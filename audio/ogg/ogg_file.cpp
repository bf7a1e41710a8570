// The Ogg Vorbis file of one track at a time: the encoder, the pool that
// runs its batches' jobs, and the pages gathered into large writes.
#include "audio/ogg/ogg_file.h"

#include <cassert>
#include <cerrno>
#include <vector>

#include "audio/early_sync.h"
#include "audio/ogg/ogg_encode.h"
#include "audio/pcm.h"
#include "audio/pool.h"
#include "audio/threads.h"

namespace {

constexpr size_t ogg_out_capacity = 262144;  // pages gathered before a write

struct ogg_file {
    job_pool pool;
    ogg_encoder encoder;
    bool encoding;                   // the encoder holds its workspaces
    std::vector<unsigned char> out;  // pages not yet written
};

ogg_file file;

void batch_job(void* context, int64_t job, int32_t thread)
{
    ogg_encode_job(static_cast<ogg_encoder*>(context), static_cast<int32_t>(job), thread);
}

bool write_out(io_handle out, io_error* err)
{
    bool ok = early_sync_write(out, file.out.data(), static_cast<int64_t>(file.out.size()), err);
    file.out.clear();
    return ok;
}

}  // namespace

void ogg_file_begin()
{
    int32_t want = usable_cpu_count();
    want = want < ogg_max_threads ? want : ogg_max_threads;
    pool_begin(&file.pool, want, batch_job, nullptr, &file.encoder);
}

void ogg_file_end()
{
    ogg_file_abandon();
    pool_end(&file.pool);
}

bool ogg_file_head(io_handle out, int32_t quality, uint32_t serial, const char* vendor, const char* const* comments,
                   int32_t count, io_error* err)
{
    file.out.clear();
    job_pool* pool = file.pool.threads > 1 ? &file.pool : nullptr;
    if (!ogg_encode_start(&file.encoder, quality, serial, file.pool.threads, pool, vendor, comments, count,
                          &file.out)) {
        *err = ENOMEM;
        return false;
    }
    file.encoding = true;
    return write_out(out, err);
}

bool ogg_file_take(io_handle out, const unsigned char* pcm, int32_t n, io_error* err)
{
    assert(file.encoding && n % bytes_per_frame == 0);
    ogg_encode_frames(&file.encoder, pcm, n / bytes_per_frame, &file.out);
    return file.out.size() < ogg_out_capacity || write_out(out, err);
}

bool ogg_file_finish(io_handle out, io_error* err)
{
    ogg_encode_finish(&file.encoder, &file.out);
    ogg_file_abandon();
    return write_out(out, err);
}

void ogg_file_abandon()
{
    if (file.encoding)
        ogg_encode_free(&file.encoder);
    file.encoding = false;
}
