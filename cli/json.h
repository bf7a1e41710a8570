// Writing JSON text (RFC 8259) to standard output, one value at a time, for
// the listing that scripts read: through a small buffer of its own, so that
// text of any length takes no memory that may run out.
#pragma once

#include <cstddef>
#include <cstdint>

struct json_text {
    char buffer[4096];
    size_t used;
    char last;  // the last byte written, which tells whether a comma comes next
};

void json_begin(json_text* out);

// Writes what is left in the buffer.
void json_end(json_text* out);

// Writes bytes of JSON syntax as they are: brackets, a number's text.
void json_raw(json_text* out, const char* text);

// Starts the next member of the object being written, after a comma unless
// it is the first: "key": (key is ASCII and needs no escape).
void json_key(json_text* out, const char* key);

// Starts the next element of the array being written, after a comma unless
// it is the first.
void json_next(json_text* out);

// A string of n bytes of UTF-8 in quotes: quotation marks, backslashes and
// control characters escaped, every other character as it is, and each
// stretch of bytes that is no UTF-8 written as U+FFFD, one for each longest
// start of a sequence, as Unicode recommends (so that "\xe3\x81" is one
// U+FFFD and "\xc0\xaf" two).
void json_string(json_text* out, const char* text, size_t n);
void json_string(json_text* out, const char* text);

void json_integer(json_text* out, int64_t v);
void json_bool(json_text* out, bool v);
void json_null(json_text* out);
