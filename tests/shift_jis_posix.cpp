// CP932 read back with the C library's iconv.
#include "tests/shift_jis.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iconv.h>

// Converts the whole name in one iconv call into a stack buffer, so its UTF-8 form must fit in 255
// bytes.
std::string cp932_to_utf8(const char* sjis)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char out[256] = {};
    char* in_p = const_cast<char*>(sjis);
    size_t in_left = std::strlen(sjis);
    char* out_p = out;
    // The last byte stays zero and ends the text: strlen left the terminator out of the input.
    size_t out_left = sizeof out - 1;
    size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    EXPECT_NE(r, static_cast<size_t>(-1)) << "not valid CP932: " << sjis;
    iconv_close(cd);
    return out;
}
