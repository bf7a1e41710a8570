// The hidden names of the programs' temporary files, ".bgmrip-PID-N.part":
// made by one run, recognised by a later one that cleans up after it.
#pragma once

#include <cstddef>

// Writes the name of attempt n of process pid into out.
void temporary_name_of(unsigned long pid, unsigned n, char* out, size_t size);

// Whether name is exactly such a name, and then whose process made it.
bool parse_temporary_name(const char* name, unsigned long* pid);
