// The whole run of one program: settings, messages, the archive and the track walk.
#pragma once

#include "catalogue/catalogue.h"

// Everything the program does between its first and last message; returns
// the exit status (0, or 1 after any failure). argv is in UTF-8. A program
// alone in its console asks for settings to add to its words before it
// starts, and writes a named archive's tracks beside it.
int run_program(edition_catalogue& cat, int argc, char** argv, bool own_console = false);

// The entry point's work on every platform: run_program with standard output
// set up first and checked last.
int run_main(edition_catalogue& cat, int argc, char** argv);

// The words of a line of settings typed into the program's window: split at
// blanks and tabs, where a pair of double quotes keeps blanks in a word
// ("C:\Program Files\Kos\kosnd.dat") and is itself dropped. Their text
// goes into text, which needs room for the line's length and one more (a
// word ends where a blank or a quote of the line was, or at its end), and
// where each starts into words, which needs room for half the line's
// length and one more (a word takes a byte of the line and a blank, or two
// quotes). Returns how many there are.
int32_t typed_words(const char* line, char* text, char** words);
