// The words of a line of settings typed into a program's own window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/driver.h"

namespace {

// The words of line, split in exactly the room the splitter asks for.
std::vector<std::string> words_of(const char* line)
{
    size_t n = std::strlen(line);
    std::vector<char> text(n + 1);
    std::vector<char*> words(n / 2 + 1);
    int32_t count = typed_words(line, text.data(), words.data());
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

}  // namespace

TEST(typed_words, split_at_blanks_and_tabs_with_quotes_keeping_blanks)
{
    struct row {
        const char* line;
        std::vector<std::string> words;
    };
    const row rows[] = {
        {"", {}},
        {" \t  ", {}},
        {"--flac --loop-points", {"--flac", "--loop-points"}},
        {"  1\tF10  ", {"1", "F10"}},
        {"\"C:\\Program Files\\Kos\\kosnd.dat\" t3", {"C:\\Program Files\\Kos\\kosnd.dat", "t3"}},
        // Quotes may stand inside a word, as in a console's command line.
        {"a\"b c\"d e", {"ab cd", "e"}},
        // An empty pair is an empty word, which the grammar reads as repeat 0.
        {"\"\" 3", {"", "3"}},
        {"\"no closing quote", {"no closing quote"}},
        // Bytes of UTF-8 pass unchanged.
        {"t2 \"旅立ち の朝\"", {"t2", "旅立ち の朝"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(words_of(r.line), r.words) << r.line;
}
