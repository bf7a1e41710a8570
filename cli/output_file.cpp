// One track's file from start to finish: temporary file, render, put in place.
#include "cli/output_file.h"

#include <cstdio>
#include <cstring>

#include "cli/temporary_file.h"

const char* piece_suffix(track_piece piece)
{
    return piece == intro_piece ? " (intro)" : piece == loop_piece ? " (loop)" : "";
}

const char* file_extension(const run_settings& s)
{
    return s.flac ? ".flac" : s.ogg ? ".ogg" : ".wav";
}

void track_file_name(const edition_catalogue& cat, int32_t k, const char* extension, track_piece piece, char* out,
                     size_t size)
{
    const char* name = cat.utf8_names[k - 1];
    int stem = static_cast<int>(std::strlen(name)) - 4;  // without ".wav"
    std::snprintf(out, size, "%.*s%s%s", stem, name, piece_suffix(piece), extension);
}

void track_title(const edition_catalogue& cat, int32_t k, track_piece piece, char* out, size_t size)
{
    const char* name = cat.utf8_names[k - 1];
    std::snprintf(out, size, "%.*s%s", static_cast<int>(std::strlen(name)) - 3 - 4, name + 3, piece_suffix(piece));
}

static void note_leftover(track_result& t, io_error remove_error)
{
    t.remove_error = remove_error;
    if (remove_error != 0)
        std::snprintf(t.leftover, sizeof t.leftover, "%s", temporary_name());
}

track_result write_track_file(io_handle archive, const char* name, const track_entry& e,
                              const run_settings& s, const track_tags& tags)
{
    track_result t = {track_written, 0, 0, 0, ""};
    publish_result p;
    // Where the system will not name an unnamed file, the finished track is
    // written once more into a named one, as every later track is from the
    // start; only how that one fares is reported.
    for (int attempt = 1;; attempt++) {
        bool folder_refused = false;
        io_handle out = temporary_create(&t.error, &folder_refused);
        if (out == no_handle) {
            t.status = folder_refused ? track_folder_refused : track_not_created;
            return t;
        }
        render_result r = render_track(archive, e, s, tags, out);
        if (r.status != render_ok) {
            note_leftover(t, temporary_discard());
            t.error = r.error;
            t.ended_at = r.ended_at;
            t.status = r.status == render_write_failed ? track_write_failed
                     : r.status == render_archive_ended ? track_archive_ended
                     : r.status == render_archive_changed ? track_archive_changed
                     : track_read_failed;
            return t;
        }
        // Before the file has a name: a power cut must not leave the name
        // on a file whose data never reached the disk.
        if (!io_sync(out, &t.error)) {
            note_leftover(t, temporary_discard());
            t.status = track_write_failed;
            return t;
        }
        p = temporary_publish(name);
        if (p.status != publish_link_refused || attempt == 2)
            break;
    }
    note_leftover(t, p.remove_error);
    t.error = p.error;
    switch (p.status) {
    case published:
        break;
    case publish_close_failed:
        t.status = track_write_failed;
        break;
    case publish_named_unsynced:
        t.status = track_named_unsynced;
        break;
    case publish_named_unclosed:
        t.status = track_named_unclosed;
        break;
    case publish_in_use:
        t.status = track_in_use;
        break;
    case publish_older_unknown:
    case publish_owner_failed:
    case publish_link_failed:
    case publish_link_refused:
    case publish_rename_failed:
    case publish_name_unusable:
        t.status = track_not_created;
        break;
    }
    return t;
}
