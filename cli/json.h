// Writing JSON text (RFC 8259) into a string, one value at a time, for the
// listing that scripts read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts the next member of the object being written, after a comma unless
// it is the first: "key": (key is ASCII and needs no escape).
void json_key(std::string& out, const char* key);

// Starts the next element of the array being written, after a comma unless
// it is the first.
void json_next(std::string& out);

// A string of n bytes of UTF-8 in quotes: quotation marks, backslashes and
// control characters escaped, every other character as it is, and each
// stretch of bytes that is no UTF-8 written as U+FFFD, one for each longest
// start of a sequence, as Unicode recommends (so that "\xe3\x81" is one
// U+FFFD and "\xc0\xaf" two).
void json_string(std::string& out, const char* text, size_t n);
void json_string(std::string& out, const char* text);

void json_integer(std::string& out, int64_t v);
void json_bool(std::string& out, bool v);
void json_null(std::string& out);
