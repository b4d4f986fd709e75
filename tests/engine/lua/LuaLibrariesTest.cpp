/*
 * Checks the native and stock Lua libraries that openLibraries makes available: struct, cjson,
 * lpeg, and the socket and mime modules. Most checks evaluate a Lua expression and compare the
 * converted result, while failures are read as text through errorOf. The struct tests first run
 * kHex, which defines global Lua helpers that turn packed bytes and unpacked values into
 * comparable strings. The last test builds its own state, since the fixture always opens the
 * libraries with sockets.
 */
#include "LuaTestState.h"

using namespace nacre;
using LuaLibrariesTest = test::LuaTestState;

namespace {

// The helpers are globals so that the separate chunks eval loads later can find them. The
// parentheses around s:gsub drop its second result, the number of replacements.
const char kHex[] = R"lua(
function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
function packed(fmt, ...) return hex(struct.pack(fmt, ...)) end
function unpacked(fmt, bytes, i)
  local out = {struct.unpack(fmt, bytes, i)}
  for k, v in ipairs(out) do out[k] = tostring(v) end
  return table.concat(out, ",")
end
)lua";

// One format checked in both directions; a null unpacked skips the way back.
struct StructCase {
    const char* fmt;
    const char* args;     // Lua values to pack
    const char* bytes;    // packed, as hex
    const char* unpacked; // unpack's results, the next position last
};

} // namespace

TEST_F(LuaLibrariesTest, StructPacksAndUnpacksEveryFormatLetter)
{
    run(kHex);
    // The '!' rows show alignment. In "!4<bi" the byte is followed by three bytes of padding, the
    // int fills positions 5 to 8 and the next position is 9; "!2<bi" pads by one and ends at 7;
    // plain "<bi" has no padding and ends at 6. In "<Bc0" the 3 is taken as the string's length,
    // so only xyz comes back. In "> h < h" the byte order changes halfway.
    const StructCase cases[] = {
        {"<b", "-2", "fe", "-2,2"},
        {"<B", "200", "c8", "200,2"},
        {"<h", "-2", "feff", "-2,3"},
        {">H", "0x1234", "1234", "4660,3"},
        {"<i", "-1", "ffffffff", "-1,5"},
        {">I", "7", "00000007", "7,5"},
        {">i3", "-2", "fffffe", "-2,4"},
        {"<I3", "0x010203", "030201", "66051,4"},
        {"<i12", "-3", "fdffffffffffffffffffffff", "-3,13"},
        {"<l", "-2", "feffffffffffffff", "-2,9"},
        {">L", "1", "0000000000000001", "1,9"},
        {"<f", "1.5", "0000c03f", "1.5,5"},
        {">d", "-2", "c000000000000000", "-2,9"},
        {"s", "'hi'", "686900", "hi,4"},
        {"c3", "'abcdef'", "616263", "abc,4"},
        {"c0", "'xyz'", "78797a", nullptr}, // c0 unpacks only after a size
        {"<Bc0", "3, 'xyz'", "0378797a", "xyz,5"},
        {"<bxb", "1, 2", "010002", "1,2,4"},
        {"!4<bi", "1, 2", "0100000002000000", "1,2,9"},
        {"!2<bi", "1, 2", "010002000000", "1,2,7"},
        {"<bi", "1, 2", "0102000000", "1,2,6"},
        {"!<bd", "1, 0", "01000000000000000000000000000000", "1,0,17"},
        {"> h < h", "1, 1", "00010100", "1,1,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        std::string f = std::string("'") + c.fmt + "'";
        EXPECT_EQ(eval<std::string>("packed(" + f + ", " + c.args + ")"), c.bytes);
        if (c.unpacked) {
            // Packs again inside Lua, so the raw bytes, zeros included, never have to be written
            // into the source text of the expression.
            EXPECT_EQ(eval<std::string>("unpacked(" + f + ", struct.pack(" + f + ", " + c.args + "))"), c.unpacked);
        }
    }
}

TEST_F(LuaLibrariesTest, StructSizeAndStartPosition)
{
    run(kHex);
    // 1 + 2 + 4 bytes without alignment; with '!' one byte of padding goes before the h, giving 8,
    // and "!<bd" needs 7 before the d, giving 16.
    EXPECT_EQ(eval<int>("struct.size('<bhi')"), 7);
    EXPECT_EQ(eval<int>("struct.size('!<bhi')"), 8);
    EXPECT_EQ(eval<int>("struct.size('!<bd')"), 16);
    EXPECT_EQ(eval<int>("struct.size('c5x')"), 6);
    // Unpacking from a position reads on from there; zero bytes survive inside c strings.
    EXPECT_EQ(eval<std::string>("unpacked('<H', '\\0\\0\\1\\2', 3)"), "513,5");
    // select(1, ...) passes on every result, but hex takes one parameter, so the next position is
    // dropped.
    EXPECT_EQ(eval<std::string>("hex(select(1, struct.unpack('c3', 'a\\0b')))"), "610062");
}

TEST_F(LuaLibrariesTest, StructRejectsBadFormatsAndShortData)
{
    // Two rows need working out. In 'Bc0' the first byte asks for 9 characters and only 3 follow.
    // In '<i9' eight bytes of 255 fill 64 bits and the ninth, 1, is a further significant byte.
    const std::pair<const char*, const char*> cases[] = {
        {"struct.pack('q', 1)", "invalid format option 'q'"},
        {"struct.pack('i40', 1)", "out of limits"},
        {"struct.pack('!3b', 1)", "not a power of 2"},
        {"struct.pack('c4', 'ab')", "string too short"},
        {"struct.pack('s', 'a\\0b')", "string contains zeros"},
        {"struct.pack('i', 'x')", "number expected"},
        {"struct.unpack('i', 'ab')", "data string too short"},
        {"struct.unpack('s', 'abc')", "unfinished string"},
        {"struct.unpack('c0', 'abc')", "needs a previous size"},
        {"struct.unpack('Bc0', '\\9abc')", "data string too short"},
        {"struct.unpack('b', 'a', 0)", "offset must be 1 or greater"},
        {"struct.unpack('<i9', string.rep('\\255', 8) .. '\\1')", "does not fit"},
        {"struct.size('s')", "no fixed size"},
        {"struct.size('c0')", "no fixed size"},
    };
    // errorOf returns an empty string when nothing is raised, so code that wrongly succeeds fails
    // the search as well.
    for (auto [code, message] : cases) {
        SCOPED_TRACE(code);
        EXPECT_NE(errorOf(code).find(message), std::string::npos) << errorOf(code);
    }
}

TEST_F(LuaLibrariesTest, CjsonAndItsSafeVariant)
{
    EXPECT_EQ(eval<std::string>("require('cjson').encode({a = {1, 2}})"), R"({"a":[1,2]})");
    EXPECT_EQ(eval<double>("require('cjson').decode('{\"n\": 42}').n"), 42);
    // The safe variant returns nil and a message; the plain one raises.
    EXPECT_TRUE(eval<bool>("require('cjson.safe').decode('{bad') == nil"));
    // select(2, ...) skips the nil and leaves the message.
    EXPECT_NE(eval<std::string>("select(2, require('cjson.safe').decode('{bad'))").find("Expected"), std::string::npos);
    EXPECT_FALSE(errorOf("require('cjson').decode('{bad')").empty());
}

TEST_F(LuaLibrariesTest, LpegMatches)
{
    // eval puts "return " in front of its text and so needs an expression; a function called on
    // the spot makes room for the local statements. Only the digits are captured, so the prefix
    // and the x stay out of the result.
    EXPECT_EQ(eval<std::string>("(function() local lpeg = require 'lpeg'\n"
                                "  local digits = lpeg.C(lpeg.R('09')^1)\n"
                                "  return lpeg.match(lpeg.P('id=') * digits, 'id=123x') end)()"),
              "123");
}

TEST_F(LuaLibrariesTest, SocketCoreUnderBothNamesAndTheStockModule)
{
    // Equality of tables is identity in Lua, so both names must lead to the very same module.
    EXPECT_TRUE(eval<bool>("require('socket.l') == require('socket.core')"));
    EXPECT_EQ(eval<std::string>("type(require('socket.core').tcp)"), "function");
    EXPECT_EQ(eval<std::string>("type(require('mime.core').b64)"), "function");
    // The stock socket.lua builds on socket.core; mime.lua on mime.core.
    EXPECT_EQ(eval<std::string>("type(require('socket').connect)"), "function");
    EXPECT_EQ(eval<std::string>("(require('mime').b64('hi'))"), "aGk=");
}

// Uses TEST with a state of its own, because the fixture's SetUp has already opened the socket
// modules.
TEST(LuaLibrariesWithoutSocketTest, SocketIsOnlyThereWhenAsked)
{
    LuaState state;
    state.openLibraries(false);
    EXPECT_THROW(state.doString("require 'socket.core'"), LuaError);
    // Leaving out sockets must not take the other libraries with it.
    EXPECT_NO_THROW(state.doString("require 'struct'; require 'lpeg'; require 'cjson.safe'"));
}
