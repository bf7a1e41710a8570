// The whole run of one program: settings, messages, the archive and the track walk.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

// Everything main does; returns the exit status (0, or 1 after any failure).
int run_program(edition_catalogue& cat, int argc, char** argv);

enum archive_state { archive_missing, archive_unreadable, archive_too_short, archive_usable };

struct archive_check {
    archive_state state;
    int fd;        // open for reading only unless missing; the caller closes it
    int64_t size;  // bytes, when readable
};

// Opens the edition's archive in the current folder and checks, without
// reading any audio, that every track lies inside it.
archive_check check_archive(const edition_catalogue& cat);

// Every message of the program goes through here, to standard output.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);
