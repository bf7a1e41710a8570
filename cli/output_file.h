// Writing one track's file so that its name never holds a partial file: the
// audio goes to a hidden temporary file beside it, renamed over the name at the end.
#pragma once

#include "catalogue/catalogue.h"
#include "cli/run_settings.h"

enum track_status { track_written, track_not_created, track_write_failed, track_read_failed };

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file in progress
// before the program ends as the signal would, and turns a file-size limit
// into an ordinary write error.
void install_cleanup_handlers();

track_status write_track_file(int archive_fd, const char* name, const track_entry& e,
                              const run_settings& s);
