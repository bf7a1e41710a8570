// One track's file from start to finish: temporary file, render, put in place.
#include "cli/output_file.h"

#include "audio/renderer.h"
#include "cli/temporary_file.h"

track_result write_track_file(io_handle archive, const char* name, const track_entry& e,
                              const run_settings& s)
{
    track_result t = {track_written, 0, 0};
    io_handle out = temporary_create(&t.error);
    if (out == no_handle) {
        t.status = track_not_created;
        return t;
    }
    render_result r = render_track(archive, e, s, out);
    if (r.status != render_ok) {
        temporary_discard();
        t.error = r.error;
        t.ended_at = r.ended_at;
        t.status = r.status == render_write_failed ? track_write_failed
                 : r.status == render_archive_ended ? track_archive_ended
                 : track_read_failed;
        return t;
    }
    switch (temporary_publish(name, &t.error)) {
    case published:
        break;
    case publish_close_failed:
        t.status = track_write_failed;
        break;
    case publish_rename_failed:
        t.status = track_not_created;
        break;
    }
    return t;
}
