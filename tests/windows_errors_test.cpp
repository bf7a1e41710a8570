// Windows' error codes reach the messages in the words the other systems use.
#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "audio/io_windows.h"

namespace {

TEST(windows_errors, read_as_the_c_library_words_them)
{
    const struct {
        DWORD code;
        const char* text;  // as the GNU C library words the matching errno
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {ERROR_PATH_NOT_FOUND, "No such file or directory"},
        {ERROR_ACCESS_DENIED, "Permission denied"},
        {ERROR_SHARING_VIOLATION, "Device or resource busy"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {ERROR_DISK_FULL, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, "No space left on device"},
        {ERROR_WRITE_PROTECT, "Read-only file system"},
        {ERROR_FILE_EXISTS, "File exists"},
        {ERROR_FILE_TOO_LARGE, "File too large"},
        {ERROR_CRC, "Input/output error"},
        {ERROR_BROKEN_PIPE, "Broken pipe"},
        {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(io_error_text(io_error_of(c.code)), c.text);
    }
    // One that no errno value says: the system's own sentence (its wording
    // differs between Windows and Wine), without its full stop and line end.
    std::string text = io_error_text(io_error_of(ERROR_INVALID_FUNCTION));
    EXPECT_GT(text.size(), 8u) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(text.find("Windows error"), std::string::npos) << text;
}

TEST(windows_errors, names_go_to_the_system_as_utf16)
{
    wchar_t wide[8];
    ASSERT_TRUE(to_utf16("\xe6\x9c\x9d", wide, 8));  // 朝
    EXPECT_EQ(wide[0], 0x671d);
    EXPECT_EQ(wide[1], 0);
    EXPECT_FALSE(to_utf16("too long for four", wide, 4));
    EXPECT_FALSE(to_utf16("\xff", wide, 8));
    const wchar_t round[] = {0x65c5, 0x7acb, 0xff13, 0xd83d, 0xde00, 0};  // 旅立３ and an emoji
    char text[14];
    ASSERT_TRUE(to_utf8(round, text, sizeof text));
    EXPECT_STREQ(text, "\xe6\x97\x85\xe7\xab\x8b\xef\xbc\x93\xf0\x9f\x98\x80");
    // One byte short of the terminating zero.
    EXPECT_FALSE(to_utf8(round, text, 13));
}

}  // namespace
