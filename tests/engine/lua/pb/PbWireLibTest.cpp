// The low-level parts: pb.buffer, pb.slice, pb.conv and pb.io.
#include "PbLuaState.h"
#include "PbPeer.h"

namespace nacre {
namespace {

// Exercises the modules below message level: packing and unpacking single wire values, converting
// numbers to their wire form, and file access. Setup stores each module in a Lua global, so the
// chunks use them without requiring them again. Expected bytes and numbers are written out by hand
// in many places, so that a mistake shared by writer and reader cannot cancel out. Integers too
// large for a Lua number to hold exactly appear as decimal strings, and the comparisons are strict
// about number versus string.
class PbWireLibTest : public PbLuaState {
protected:
    void SetUp() override {
        PbLuaState::SetUp();
        ASSERT_EQ(run(kPbLuaPrelude), "");
        ASSERT_EQ(run(R"lua(
            pb = require "pb"; buffer = require "pb.buffer"; slice = require "pb.slice"
            conv = require "pb.conv"; pbio = require "pb.io"
        )lua"), "");
    }
};

// Packing takes the length of a "c" value from the string itself, while unpacking needs the count,
// so gsub turns "c3" into "c" for the writer alone. By hand: 150 is 1 * 128 + 22, giving the bytes
// 22 + 128 = 150 and then 1; key 1 with wire type 0 is 1 * 8 + 0 = 8. A negative int32 is extended
// to 64 bits, hence nine full bytes of seven bits and a last bit.
TEST_F(PbWireLibTest, BufferAndSliceRoundTripEveryFormatLetter) {
    EXPECT_EQ(run(R"lua(
        local cases = {
          { "v", { 0 } }, { "v", { 300 } }, { "v", { "18446744073709551615" } },
          { "I", { -1 } }, { "I", { "-9223372036854775808" } }, { "i", { -2147483648 } },
          { "u", { 4294967295 } }, { "j", { -3 } }, { "J", { "-9007199254740993" } },
          { "b", { true } }, { "b", { false } }, { "d", { 4294967295 } }, { "y", { -2 } },
          { "q", { "18446744073709551615" } }, { "Y", { -7 } }, { "f", { 0.5 } }, { "F", { -1e300 } },
          { "s", { "a\0b" } }, { "s", { "" } }, { "c3", { "xyz" } },
          { "k", { 15, 2 } }, { "v s f", { 1, "two", 3 } },
        }
        for i, c in ipairs(cases) do
          local fmt, values = c[1], c[2]
          local bytes = buffer.new():pack(fmt:gsub("c%d+", "c"), unpack(values)):result()
          local got = { slice.new(bytes):unpack(fmt) }
          local ok, why = same(got, values)
          assert(ok, "case " .. i .. " '" .. fmt .. "': " .. tostring(why))
        end
        -- Known encodings from the wire format's own examples.
        assert(buffer.pack("v", 150) == "\150\1" and buffer.pack("j", -1) == "\1" and buffer.pack("k", 1, 0) == "\8")
        assert(buffer.pack("i", -1) == ("\255"):rep(9) .. "\1", "negative int32 is a ten-byte varint")
    )lua"), "");
}

// The region holds a one-byte key, a two-byte length and 200 bytes of text, 203 in all. That is
// above 127, so its own length also takes two bytes, and the total is 3 + 1 + 2 + 203 = 209. The
// slice starts at byte 4 to skip "pre". In the argument error, the buffer is argument 1 and the
// format 2, which makes "x" number 4. The failing "vv" has a good first value, so the final length
// check shows that nothing of it was kept.
TEST_F(PbWireLibTest, BufferRegionsAndResults) {
    // The chunk contains a closing parenthesis followed by a quote, which would end a raw string
    // without the lua delimiter.
    EXPECT_EQ(run(R"lua(
        local b = buffer.new("pre")
        b:pack("k(ks)", 1, 2, 2, 2, ("x"):rep(200))
        assert(#b == 3 + 1 + 2 + 1 + 2 + 200, #b)
        local s = slice.new(b:result(), 4)
        assert(select(1, s:unpack("k")) == 1)
        assert(s:enter() == s and s:level() == 1 and #s == 203)
        local n, wt, text = s:unpack("ks")
        assert(n == 2 and wt == 2 and #text == 200 and #s == 0)
        assert(select(2, s:leave()) == 0 and #s == 0)
        assert(b:result(1, 3) == "pre" and b:result(-1) == "x" and b:result(5, 4) == "")
        assert(b:reset() == b and #b == 0 and b:result() == "")
        check_error("'(' without ')'", b.pack, b, "(v", 1)
        check_error("')' without '('", b.pack, b, ")")
        check_error("invalid format letter", b.pack, b, "z", 1)
        check_error("bad argument #4", b.pack, b, "vv", 1, "x")
        check_error("out of 32-bit range", b.pack, b, "i", 2^33)
        assert(#b == 0, "a failed pack writes nothing")
        assert(tostring(b):find("pb.Buffer"))
    )lua"), "");
}

// The input is seven bytes: key 8, the varint 150, key 10, and a length of 5 with two bytes behind
// it. "F" and "c8" want eight bytes, the seventh "v" finds nothing after six varints, and "kvks"
// fails at its string after three good reads; in each case the position must return to 1. The
// first enter reads key 10 as a length, fails, and must leave that key for the next unpack.
TEST_F(PbWireLibTest, SliceReadsPastTheEndFailWithoutMoving) {
    EXPECT_EQ(run(R"lua(
        local s = slice.new("\8\150\1\10\5ab")
        assert(s:unpack("@") == 1)
        local cases = { "F", "c8", "vvvvvvv", "kvks" }
        for _, fmt in ipairs(cases) do
          local v, err = s:unpack(fmt)
          assert(v == nil and err:find("cannot unpack"), fmt)
          assert(s:pos() == 1, fmt .. " moved the slice")
        end
        assert(select(3, s:unpack("kv")) == 150)
        local v, err = s:enter()
        assert(select(1, s:unpack("k")) == 1)
        v, err = s:enter()
        assert(v == nil and err:find("no length%-delimited"), err)
        check_error("byte count", s.unpack, s, "c")
        assert(select(2, slice.new("\8"):unpack("k@")) == 0)
        assert(slice.new("abcdef", 2, -2):result() == "bcde")
        s:reset("\1\2", 2)
        assert(s:unpack("v") == 2 and #s == 0 and s:level() == 0)
    )lua"), "");
}

// Each row is a function, its argument and the exact result. Zigzag maps n to 2n for n >= 0 and to
// -2n - 1 below zero, so 2147483647 becomes 4294967294 and -1 becomes 1. Decoding 0x1ffffffff as
// uint32 keeps the low 32 bits. The float and double rows give the IEEE 754 bit pattern as an
// integer.
TEST_F(PbWireLibTest, ConvMatchesTheWireFormat) {
    EXPECT_EQ(run(R"lua(
        local cases = {
          { conv.encode_int32, -1, 4294967295 }, { conv.decode_int32, 4294967295, -1 },
          { conv.encode_uint32, 4294967296 - 2, 4294967294 }, { conv.decode_uint32, "0x1ffffffff", 4294967295 },
          { conv.encode_sint32, -1, 1 }, { conv.encode_sint32, 2147483647, 4294967294 },
          { conv.decode_sint32, 4294967295, -2147483648 },
          { conv.encode_sint64, "-9223372036854775808", "18446744073709551615" },
          { conv.decode_sint64, "18446744073709551614", "9223372036854775807" },
          { conv.encode_float, 1, 1065353216 }, { conv.decode_float, 3212836864, -1 },
          { conv.encode_double, 1, "4607182418800017408" }, { conv.decode_double, "0xbff0000000000000", -1 },
        }
        for i, c in ipairs(cases) do
          local got = c[1](c[2])
          assert(got == c[3], "case " .. i .. ": " .. tostring(got))
        end
        check_error("integer expected", conv.decode_int32, "x")
        check_error("out of 32-bit range", conv.encode_int32, 2^40)
    )lua"), "");
}

TEST_F(PbWireLibTest, IoReadsAndWritesWholeFiles) {
    PbTempDir dir;
    lua_pushstring(L, (dir.path() + "/f.bin").c_str());
    // Setting the global pops the pushed path, which keeps the stack balanced for the check in the
    // base teardown.
    lua_setglobal(L, "FILE");
    EXPECT_EQ(run(R"lua(
        assert(pbio.dump(FILE, "a\0b") == true)
        assert(pbio.read(FILE) == "a\0b")
        assert(pbio.dump(FILE, "") and pbio.read(FILE) == "")
        local v, err = pbio.read(FILE .. ".missing")
        assert(v == nil and err:find("cannot open"), err)
        v, err = pbio.dump("/nonexistent/dir/x", "x")
        assert(v == nil and err:find("cannot write"), err)
        assert(pbio.write("") == true)
    )lua"), "");
    // A finished dump must leave no temporary file beside its target. The folder still exists
    // here, since dir is removed when the test body ends.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/f.bin.tmp"));
}

} // namespace
} // namespace nacre
