// The words of a line of settings typed into a program's own window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/driver.h"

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
        EXPECT_EQ(typed_words(r.line), r.words) << r.line;
}
