// CP932 read back with Windows' own code page tables.
#include "tests/shift_jis.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "audio/io_windows.h"

std::string cp932_to_utf8(const char* sjis)
{
    wchar_t wide[256] = {};
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, sjis, -1, wide, 256);
    EXPECT_GT(n, 0) << "not valid CP932: " << sjis;
    char text[3 * 256];
    EXPECT_TRUE(to_utf8(wide, text, sizeof text));
    return text;
}
