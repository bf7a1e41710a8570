// The words of a line of settings typed into a program's own window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/driver.h"

namespace {

// The words of line, split in exactly the room the splitter asks for.
std::vector<std::string> words_of(const std::string& line)
{
    size_t n = line.size();
    std::vector<char> text(n + 1);
    std::vector<char*> words(n / 2 + 1);
    int32_t count = typed_words(line.c_str(), text.data(), words.data());
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

}  // namespace

TEST(typed_words, split_at_blanks_and_tabs_with_quotes_keeping_blanks)
{
    struct row {
        std::string line;
        std::vector<std::string> words;
    };
    // Three-byte characters across byte 4,096 and beyond.
    std::string long_word = "t1";
    for (int i = 0; i < 1400; i++)
        long_word += "旅";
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
        // A quoted tab stays in its word, as a quoted blank does.
        {"\"\t1\" t1", {"\t1", "t1"}},
        {"t1 " + long_word + "\t3", {"t1", long_word, "3"}},
        // Bytes of UTF-8 pass unchanged.
        {"t2 \"旅立ち の朝\"", {"t2", "旅立ち の朝"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(words_of(r.line), r.words) << r.line;
}
