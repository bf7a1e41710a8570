// Reading a Shift-JIS (code page 932) name back with the system's own
// converter, one twin per platform.
#pragma once

#include <string>

// The UTF-8 form of a zero-terminated CP932 string; empty, with a test
// failure, when the bytes are not valid CP932.
std::string cp932_to_utf8(const char* sjis);
