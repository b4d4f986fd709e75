#include "shell/net/SocketClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace nacre;

TEST(SocketFramingTest, CutsCompleteFramesAndKeepsTheRest)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> afterEach; // messages cut by each read, each in brackets
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"two frames in one read", {"\x05\x00hello\x03\x00" "abc"s}, {"[hello][abc]"}},
        {"split inside the length", {"\x05"s, "\x00he"s, "llo"s}, {"", "", "[hello]"}},
        {"the word hello", {"\x05\x00hello"s}, {"[hello]"}},
        {"an empty body waits for one more byte", {"\x00\x00"s, "\x01"s, "\x00z"s}, {"", "[]", "[z]"}},
        {"a length past what arrived is kept", {"\xFF\xFF" "abc"s, "def"s}, {"", ""}},
        {"a frame then the start of the next", {"\x01\x00" "a\x02\x00" "b"s, "c"s}, {"[a]", "[bc]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mem;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            std::string got;
            SocketClient::cutFrames(mem, reinterpret_cast<const uint8_t*>(c.reads[i].data()), c.reads[i].size(),
                                    [&](const uint8_t* body, size_t n) {
                                        got += "[" + std::string(reinterpret_cast<const char*>(body), n) + "]";
                                    });
            EXPECT_EQ(got, c.afterEach[i]) << "read " << i;
        }
    }
}

// However the stream is cut into reads, the same messages come out in the same order.
TEST(SocketFramingTest, AnyCuttingOfTheStreamGivesTheSameMessages)
{
    std::mt19937 rng(7);
    std::vector<std::string> sent;
    std::string wire;
    for (int i = 0; i < 300; ++i) {
        size_t n = rng() % 5 == 0 ? rng() % 70000 % 65536 : rng() % 40;
        std::string body(n, char('a' + i % 26));
        sent.push_back(body);
        wire += char(n & 0xFF);
        wire += char(n >> 8);
        wire += body;
    }
    wire += 'z'; // lets a trailing empty body out
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> mem;
        std::vector<std::string> got;
        for (size_t at = 0; at < wire.size();) {
            size_t n = std::min<size_t>(wire.size() - at, 1 + rng() % (round < 10 ? 7 : SocketClient::MAX_READ));
            SocketClient::cutFrames(mem, reinterpret_cast<const uint8_t*>(wire.data() + at), n,
                                    [&](const uint8_t* body, size_t size) {
                                        got.emplace_back(reinterpret_cast<const char*>(body), size);
                                    });
            at += n;
        }
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent);
        EXPECT_EQ(mem.size(), 1u) << "only the trailing byte is left";
    }
}
