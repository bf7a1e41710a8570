// Opening the edition's archive and telling, without reading any audio,
// whether it is this edition's archive and holds every track.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/io.h"
#include "catalogue/catalogue.h"

enum archive_state {
    archive_missing,        // no file of that name
    archive_unreadable,     // there, but cannot be opened or read as a file; see error
    archive_not_file,       // a character device, a pipe or a socket: nothing to read at positions
    archive_too_short,      // shorter than the largest end of the catalogue
    archive_other_edition,  // exactly the size of another edition's archive
    archive_usable,
};

struct archive_check {
    archive_state state;
    const char* path;              // as given on the command line, or the edition's bare archive name
    bool named;                    // given on the command line
    io_handle handle;              // open for reading only unless missing or unopenable
    int64_t size;                  // bytes, when it could be read as a file
    io_error error;                // archive_unreadable: why
    const edition_identity* other; // archive_other_edition: whose archive it is
};

// Opens the archive that word names, or without one the edition's archive in
// the current folder; the caller closes the handle. Only a named archive may
// have any name, so it is told from every other edition's by its size alone.
archive_check check_archive(const edition_catalogue& cat, const char* word);

// What a rip says when a read of the archive failed, without the line end:
// where it ends now when it was cut short (ended_at not negative), else why.
void read_failure_text(const char* path, int64_t ended_at, io_error err, char* out, size_t size);

// Says read_failure_text's words on a line of their own.
void report_read_failure(const char* path, int64_t ended_at, io_error err);

// Closes the archive's handle, if it was opened.
void release_archive(archive_check& a);

// What a rip says of an archive it cannot rip, without a line end: that it
// is missing (and which program to run when its folder holds another
// edition's archive instead), unreadable, not a file, too short or another
// edition's; empty for a usable one. False for the bare "not found.", which
// a rip ends without a line end; true otherwise.
bool archive_problem_text(const edition_catalogue& cat, const archive_check& a, char* out, size_t size);

// Says archive_problem_text's words, with a line end where it gives one; the
// rip and the listing say it alike. True when the line was ended.
bool report_archive_problem(const edition_catalogue& cat, const archive_check& a);
