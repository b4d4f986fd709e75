// The shared text helpers: the edges that the copies they replaced each handled their own way.
#include "engine/core/Strings.h"

#include <gtest/gtest.h>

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
