/*
 * Feeds byte streams to SocketClient::cutFrames piece by piece and compares the message bodies
 * that come out with those put in. A read may end anywhere in a frame, so the bytes left over wait
 * in `mem`, and one stream has to keep the same `mem` for all its reads. The first test sets its
 * cut points by hand; the second sends random messages through random cuttings.
 */
#include "shell/net/SocketClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace nacre;

namespace {

// One read through the framing: the bodies of the frames it completed.
std::vector<std::string> cut(std::vector<uint8_t>& mem, const std::string& read)
{
    std::vector<uint8_t> out;
    size_t frames = SocketClient::cutFrames(mem, reinterpret_cast<const uint8_t*>(read.data()), read.size(), out);
    std::vector<std::string> bodies;
    // `out` holds whole frames back to back, each still with its 2-byte little-endian length: 05
    // 00 reads as 5, so the next frame starts 7 bytes on.
    for (size_t at = 0; at < out.size();) {
        size_t len = size_t(out[at]) | size_t(out[at + 1]) << 8;
        bodies.emplace_back(reinterpret_cast<const char*>(out.data() + at + 2), len);
        at += 2 + len;
    }
    EXPECT_EQ(frames, bodies.size()) << "the count matches the frames written";
    return bodies;
}

} // namespace

TEST(SocketFramingTest, CutsCompleteFramesAndKeepsTheRest)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> afterEach; // messages cut by each read, each in brackets
    };
    using namespace std::string_literals;
    // The `s` suffix keeps the zero bytes that a plain C string would end at. Literals are split
    // before a or b because these are hex digits and would run on into the escape.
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
            for (const std::string& body : cut(mem, c.reads[i]))
                got += "[" + body + "]";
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
        // The second modulo keeps long bodies within what two length bytes can hold: 66000 becomes
        // 464.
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
            // Rounds 0 to 9 read 1 to 7 bytes at a time, which often splits a length; later rounds
            // read up to MAX_READ.
            size_t n = std::min<size_t>(wire.size() - at, 1 + rng() % (round < 10 ? 7 : SocketClient::MAX_READ));
            for (std::string& body : cut(mem, wire.substr(at, n)))
                got.push_back(std::move(body));
            at += n;
        }
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent);
        EXPECT_EQ(mem.size(), 1u) << "only the trailing byte is left";
    }
}
