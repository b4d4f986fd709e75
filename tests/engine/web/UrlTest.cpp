// URL pieces: names from a file list become one path segment each, whatever they hold.
#include "engine/web/Url.h"

#include <gtest/gtest.h>

using namespace nacre;

TEST(UrlTest, APathIsAppendedEscapedAndTheQueryStays)
{
    struct Case {
        const char *base, *path, *url;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/update_tvqm/android/", "version.txt", "http://127.0.0.1:8080/update_tvqm/android/version.txt"},
        {"http://cdn.example.com/u/", "data/a b#1?x%y", "http://cdn.example.com/u/data/a%20b%231%3fx%25y"},
        {"https://cdn.example.com/u/?token=abc", "files.txt", "https://cdn.example.com/u/files.txt?token=abc"},
        {"not a url", "files.txt", "not a urlfiles.txt"}, // fails later, naming what it was given
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url::withPath(c.base, c.path), c.url) << c.base << " + " << c.path;
    EXPECT_EQ(Url::withPath("http://h/u/", "data/a", "md5=0f a&b"), "http://h/u/data/a?md5=0f+a%26b");
    EXPECT_EQ(Url::withPath("http://h/u/?k=1", "data/a", "md5=0f"), "http://h/u/data/a?k=1&md5=0f");
}

TEST(UrlTest, TheOriginIsSchemeHostAndPortWithoutTheRest)
{
    EXPECT_EQ(Url::origin("HTTP://CDN.Example.com/a?b#c"), "http://cdn.example.com:80");
    EXPECT_EQ(Url::origin("https://user:secret@cdn.example.com:8443/x"), "https://cdn.example.com:8443");
    EXPECT_EQ(Url::origin("http://[::1]:9/x"), "http://[::1]:9");
    EXPECT_EQ(Url::origin("http://"), "");
}
