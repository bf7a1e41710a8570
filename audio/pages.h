// Memory of a moment taken from the system in whole pages and given back
// to it when freed, so that a large buffer used once raises the process's
// peak memory only while it lives: the C library's heap may keep what it
// freed, or, after freeing a large block, serve later ones from its heap.
#pragma once

#include <cstddef>

// bytes of zeroed memory, or nullptr when the system refuses them.
void* pages_take(size_t bytes);

// Gives back what pages_take gave, of that size.
void pages_give_back(void* p, size_t bytes);
