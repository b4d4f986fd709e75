#include "engine/web/Charset.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

std::string b(const char* s, size_t n) { return std::string(s, n); }

TEST(CharsetTest, CharsetComesFromTheContentTypeParameter)
{
    const std::pair<const char*, const char*> cases[] = {
        {"text/html; charset=UTF-8", "utf-8"},
        {"text/plain;charset=\"GBK\"", "gbk"},
        {"text/plain; format=flowed; Charset = iso-8859-1 ", "iso-8859-1"},
        {"application/json", ""},
        {"", ""},
        {"text/plain; charset", ""},
    };
    for (auto& [contentType, charset] : cases)
        EXPECT_EQ(Charset::fromContentType(contentType), charset) << contentType;
}

TEST(CharsetTest, DecodesKnownCharsetsAndPassesTheRestThrough)
{
    struct Case {
        std::string bytes;
        const char* charset;
        std::string text;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "", "café"},
        {"caf\xC3\xA9", "UTF-8", "café"},
        {"caf\xC3\xA9", "x-unknown", "café"},               // unknown: UTF-8
        {"\xC4\xE3\xBA\xC3", "gbk", "你好"},
        {"\xC4\xE3\xBA\xC3", "GB2312", "你好"},
        {"\x95\x32\x82\x36", "gb18030", "\xF0\xA0\x80\x80"}, // a four-byte sequence, U+20000
        {"\xC4\xE3\xFF\xBA\xC3", "gbk", "你\xEF\xBF\xBD好"},  // a bad byte becomes U+FFFD, the rest survives
        {"\x93\xFA\x96\x7B", "shift_jis", "日本"},
        {"\xA4\xA4\xA4\xE5", "big5", "中文"},
        {"caf\xE9", "latin1", "café"},
        {"\x80\x81", "iso-8859-1", "€\xC2\x81"},              // as browsers read latin1
        {"\x93quoted\x94", "windows-1252", "“quoted”"},
        {"\xE6", "iso-8859-5", "ц"},
        {b("\xFF\xFE" "a\0\x3D\xD8\x00\xDE", 8), "utf-16", "a😀"},
        {b("\xFE\xFF\0a", 4), "utf-16", "a"},
        {b("a\0b\0", 4), "utf-16", "ab"},                     // no mark: little-endian
        {b("\0a\0b", 4), "UTF-16BE", "ab"},
        {b("\x3D\xD8" "a\0", 4), "utf-16le", "\xEF\xBF\xBD" "a"}, // a lone surrogate
        {b("a\0\0\0", 4), "utf-32le", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Charset::toUtf8(c.bytes, c.charset), c.text) << c.charset << " " << c.bytes;
}

TEST(CharsetTest, ByteOrderMarkDecidesWithoutALabel)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFwith mark", "with mark"},
        {b("\xFF\xFEh\0i\0", 6), "hi"},
        {b("\xFE\xFF\0h\0i", 6), "hi"},
        {b("\xFF\xFE\0\0h\0\0\0", 8), "h"},
        {"", ""},
    };
    for (auto& [bytes, text] : cases)
        EXPECT_EQ(Charset::decodeByBom(bytes), text);
}

} // namespace
