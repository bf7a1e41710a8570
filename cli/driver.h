// The whole run of one program: settings, messages, the archive and the track walk.
#pragma once

#include "catalogue/catalogue.h"

// Everything main does; returns the exit status (0, or 1 after any failure).
int run_program(edition_catalogue& cat, int argc, char** argv);

// Opens the edition's archive in the current folder for reading only; -1 on failure.
int open_archive(const edition_catalogue& cat);

// Every message of the program goes through here, to standard output.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);
