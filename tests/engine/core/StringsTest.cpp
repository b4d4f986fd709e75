// The shared text helpers: the edges that the copies they replaced each handled their own way.
#include "engine/core/Strings.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nacre;

TEST(StringsTest, TrimTakesOnlyTheGivenWhiteSpaceFromBothEnds)
{
    struct Case {
        std::string_view in, whitespace, out;
    };
    const Case cases[] = {
        {"  a b \r\n", " \t\r\n\v\f", "a b"},
        {" \t\v\f ", " \t\r\n\v\f", ""},
        {"", " ", ""},
        {" x\r\n", " \t", "x\r\n"}, // a header parameter keeps what is not its white space
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim(c.in, c.whitespace), c.out) << '"' << c.in << '"';
    EXPECT_EQ(trim("\t1.2\n"), "1.2");
}

TEST(StringsTest, CaseIsAsciiOnly)
{
    EXPECT_EQ(toLower("UI/Main_Login.LUA"), "ui/main_login.lua");
    EXPECT_EQ(toLower("\xC3\x84\xC3\xA4"), "\xC3\x84\xC3\xA4"); // UTF-8 bytes are left alone
    EXPECT_TRUE(equalsIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(equalsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(equalsIgnoreCase("\xC3\x84", "\xC3\xA4"));
}

TEST(StringsTest, LinesEndAtLineFeedsOrTheEnd)
{
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"a|1\nb|2", {"a|1", "b|2"}},
        {"a\n", {"a"}}, // a final line feed makes no empty line
        {"", {}},
        {"\n\nx", {"", "", "x"}},
        {"a\r\n", {"a\r"}}, // a carriage return is the caller's to judge
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> got;
        std::string_view rest = c.text;
        for (std::string_view line; takeLine(rest, line);)
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << '"' << c.text << '"';
        EXPECT_TRUE(rest.empty());
    }
}
