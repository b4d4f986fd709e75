// Encoding and decoding Lua tables, checked against protoc's own encoder and decoder.
#include "PbLuaState.h"
#include "PbPeer.h"

namespace nacre {
namespace {

// Encodes and decodes Lua tables with the pb module and uses protoc as the reference. SetUp has
// protoc compile the two fixture schemas into a descriptor set, loads that into pb, and gives
// scripts the function peer, which encodes and decodes through protoc. The checks are Lua asserts:
// run returns the error text, so an empty string means that the whole script passed. Options set
// with pb.option hold for the calls after it, so a script that needs others has to switch them
// back.
class PbCodecTest : public PbLuaState {
protected:
    void SetUp() override {
        // The base makes the Lua state L that the pushes below need.
        PbLuaState::SetUp();
        // With an empty folder path the descriptor set would be written to /kinds.pb, so SetUp
        // stops here.
        ASSERT_FALSE(m_dir.path().empty());
        std::string set = m_dir.path() + "/kinds.pb";
        // include_imports also puts the files the schemas import into the set, so that types
        // defined there can be resolved. The single quotes keep paths with spaces in one piece.
        std::string cmd = "protoc --proto_path='" + pbFixtureDir() + "' --include_imports --descriptor_set_out='" +
                          set + "' '" + pbFixtureDir() + "/kinds.proto' '" + pbFixtureDir() + "/legacy.proto'";
        // A fatal failure in SetUp keeps the test body from running, so without a working protoc a
        // test fails here and not in its own checks.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        lua_pushcfunction(L, pbLuaPeer);
        lua_setglobal(L, "peer");
        // lua_pushstring makes its own copy, so the temporary string may go at the end of the
        // statement.
        lua_pushstring(L, pbReadFile(pbFixtureDir() + "/all.txt").c_str());
        lua_setglobal(L, "ALL_TEXT");
        lua_pushstring(L, set.c_str());
        lua_setglobal(L, "SET_FILE");
        ASSERT_EQ(run(kPbLuaPrelude), "");
        // Sets the global pb that the tests use without a require of their own. The assert turns a
        // failed load into an error text, which fails SetUp.
        ASSERT_EQ(run(R"(pb = require "pb"; assert(pb.loadfile(SET_FILE)))"), "");
    }

    PbTempDir m_dir;
};

// What all.txt decodes to with the default options.
const char* const kExpectedAll = R"lua(
EXPECTED = {
  f_double = 1.5, f_float = -0.25, f_int64 = "-9223372036854775808", f_uint64 = "18446744073709551615",
  f_int32 = -2147483648, f_fixed64 = "9007199254740993", f_fixed32 = 4294967295, f_bool = true,
  f_string = "h\195\169llo", f_bytes = "a\0b\255", f_uint32 = 4294967295, f_enum = "BLUE",
  f_sfixed32 = -5, f_sfixed64 = -6, f_sint32 = -7, f_sint64 = "-9007199254740993",
  inner = { id = 1, label = "one" },
  packed_ints = { 1, -1, 300 }, packed_sints = { -1, 2 }, unpacked_ints = { 3, 4 }, names = { "x", "" },
  inners = { { id = 2, label = "" }, { id = 0, label = "three" } },
  counts = { a = 1, b = -2 }, by_id = { [-9] = { id = 9, label = "" } },
  choice_inner = { id = 26, label = "" }, choice = "choice_inner",
  colors = { "GREEN", "RED" }, maybe = 0, doubles = { 0.5, -2 }, shades = { [7] = "BLUE" },
}
)lua";

// In the expected table a 64-bit integer that a Lua number cannot hold exactly is a decimal
// string: f_fixed64 is 2^53 + 1, which a double would round to 9007199254740992, while f_sfixed64
// is the plain number -6. The key choice names the member of the oneof that was set.
TEST_F(PbCodecTest, DecodesWhatProtocEncodesForEveryFieldKind) {
    ASSERT_EQ(run(kExpectedAll), "");
    // The type name is accepted with and without the leading dot that descriptors use for full
    // names.
    EXPECT_EQ(run(R"(
        local bytes = assert(peer("encode", "kinds.All", "kinds.proto", ALL_TEXT))
        check_same(assert(pb.decode("kinds.All", bytes)), EXPECTED)
        check_same(assert(pb.decode(".kinds.All", bytes)), EXPECTED)
    )"), "");
}

// Compares protoc's reading of both encodings instead of the bytes, because map entries have no
// fixed order on the wire. EXPECTED also carries the choice key, which names a oneof and not a
// field, so encoding has to put up with it.
TEST_F(PbCodecTest, ProtocReadsWhatWeEncode) {
    ASSERT_EQ(run(kExpectedAll), "");
    EXPECT_EQ(run(R"(
        local ours = pb.encode("kinds.All", EXPECTED)
        local theirs = assert(peer("encode", "kinds.All", "kinds.proto", ALL_TEXT))
        local a = assert(peer("decode", "kinds.All", "kinds.proto", ours))
        local b = assert(peer("decode", "kinds.All", "kinds.proto", theirs))
        assert(a == b, "protoc reads our bytes as:\n" .. a .. "\nbut its own as:\n" .. b)
    )"), "");
}

TEST_F(PbCodecTest, OptionsChangeHowValuesDecode) {
    // decoded switches the given option on, decodes, and then puts the enum, int64, default value
    // and default array options back, so each check starts from the same settings.
    ASSERT_EQ(run(R"(
        BYTES = assert(peer("encode", "kinds.All", "kinds.proto",
            'f_enum: BLUE f_int64: 5 f_uint64: 18446744073709551615 colors: [GREEN] inner { id: 1 }'))
        function decoded(...) pb.option(...); local t = assert(pb.decode("kinds.All", BYTES)); pb.option("enum_as_name",
            "int64_as_number", "auto_default_values", "no_decode_default_array"); return t end
    )"), "");
    // f_sint64 is not in the message, so its default must follow the int64 option too and be the
    // string "0". With use_default_metatable the table stays without the field, as rawget shows,
    // and an ordinary lookup finds the default through the metatable.
    EXPECT_EQ(run(R"(
        local t = decoded("enum_as_value")
        assert(t.f_enum == 2 and t.colors[1] == 1)
        t = decoded("int64_as_string")
        assert(t.f_int64 == "5" and t.f_uint64 == "18446744073709551615" and t.f_sint64 == "0", tostring(t.f_sint64))
        t = decoded("int64_as_hexstring")
        assert(t.f_int64 == "0x5" and t.f_uint64 == "0xffffffffffffffff")
        t = decoded("no_default_values")
        assert(t.f_int32 == nil and t.inner.label == nil and t.names == nil and t.maybe == nil)
        t = decoded("use_default_metatable")
        assert(rawget(t, "f_int32") == nil and t.f_int32 == 0 and t.f_string == "" and t.inner.label == "")
        t = decoded("decode_default_array")
        assert(type(t.names) == "table" and #t.names == 0 and type(t.counts) == "table")
        assert(t.maybe == nil and t.choice_text == nil, "fields with presence get no default")
    )"), "");
}

TEST_F(PbCodecTest, Proto2GroupsDefaultsAndUnpackedFields) {
    // The groups Extra and Item turn up under lower-case field names. The byte 42 is 5 * 8 + 2,
    // the key of field 5 with the length-delimited type a packed list would have; an unpacked list
    // writes a varint key before each number. Unset fields stay out of the first result, appear
    // once use_default_values is on, and pb.defaults gives them whatever that option says.
    EXPECT_EQ(run(R"(
        local text = 'id: 3 Extra { x: 4 } nums: [1, 2] Item { tag: "a" } Item { tag: "b" }'
        local bytes = assert(peer("encode", "legacy.Old", "legacy.proto", text))
        local t = assert(pb.decode("legacy.Old", bytes))
        check_same(t, { id = 3, extra = { x = 4 }, nums = { 1, 2 }, item = { { tag = "a" }, { tag = "b" } } })
        local back = assert(peer("decode", "legacy.Old", "legacy.proto", pb.encode("legacy.Old", t)))
        assert(back == assert(peer("decode", "legacy.Old", "legacy.proto", bytes)), back)
        assert(not pb.encode("legacy.Old", { nums = { 1, 2 } }):find("\42", 1, true), "proto2 repeated is unpacked")

        pb.option("use_default_values")
        t = assert(pb.decode("legacy.Old", bytes))
        assert(t.name == "none" and t.big == -5)
        pb.option("auto_default_values")
        local defaults = pb.defaults("legacy.Old")
        assert(defaults.name == "none" and defaults.big == -5 and defaults.id == 0)
    )"), "");
}

TEST_F(PbCodecTest, Proto3SkipsDefaultsUnlessPresenceOrAsked) {
    // The expected bytes are a key and an empty value. 224, 1 is the varint 96 + 128 = 224 = 28 *
    // 8 + 0, field 28 as a varint, followed by 0. 202, 1 is 25 * 8 + 2, field 25 with length 0. 40
    // is 5 * 8, field 5. Negative zero compares equal to zero but has its sign bit set, so it has
    // to be written.
    EXPECT_EQ(run(R"(
        assert(pb.encode("kinds.All", { f_int32 = 0, f_string = "", f_bool = false, f_enum = "RED", names = {} }) == "")
        assert(pb.encode("kinds.All", { maybe = 0 }) == "\224\1\0", pb.tohex(pb.encode("kinds.All", { maybe = 0 })))
        assert(pb.encode("kinds.All", { choice_text = "" }) == "\202\1\0")
        assert(pb.encode("kinds.All", { f_double = -0.0 }) ~= "", "negative zero is not the default")
        pb.option("encode_default_values")
        assert(pb.encode("kinds.All", { f_int32 = 0 }) == "\40\0")
        pb.option("no_encode_default_values")
    )"), "");
}

TEST_F(PbCodecTest, AcceptsLuaSpellingsOfValues) {
    // Each case is a table to encode and what decoding must give back. 32-bit fields take the
    // signed and the unsigned spelling and wrap: -1 in f_uint32 becomes 4294967295, and 4294967295
    // in f_int32 becomes -1. An enum number without a name, 7, stays a number. Defaults are off so
    // that the result holds just the field under test.
    EXPECT_EQ(run(R"(
        local ffi = require "ffi"
        local cases = {
          { { f_int64 = "-9223372036854775808" }, { f_int64 = "-9223372036854775808" } },
          { { f_int64 = ffi.new("int64_t", -5) }, { f_int64 = -5 } },
          { { f_uint64 = 18446744073709551615ULL }, { f_uint64 = "18446744073709551615" } },
          { { f_uint64 = "0xffffffffffffffff" }, { f_uint64 = "18446744073709551615" } },
          { { f_int32 = "12" }, { f_int32 = 12 } },
          { { f_uint32 = -1 }, { f_uint32 = 4294967295 } },
          { { f_int32 = 4294967295 }, { f_int32 = -1 } },
          { { f_enum = 2 }, { f_enum = "BLUE" } },
          { { f_enum = 7 }, { f_enum = 7 } },
          { { f_bool = 1 }, { f_bool = true } },
          { { f_string = 42 }, { f_string = "42" } },
          { { shades = { [1] = 1 } }, { shades = { [1] = "GREEN" } } },
        }
        pb.option("no_default_values")
        for i, c in ipairs(cases) do
          local ok, why = same(assert(pb.decode("kinds.All", pb.encode("kinds.All", c[1]))), c[2])
          assert(ok, "case " .. i .. ": " .. tostring(why))
        end
    )"), "");
}

TEST_F(PbCodecTest, BadValuesRaiseErrorsNamingTheField) {
    // The error gives the path down to the bad value, with list positions counted from 1 as in
    // inners[2].id. A table that contains itself would recurse without end, so the depth limit has
    // to stop it. Wrong type names raise errors too, in decode as well as in encode.
    EXPECT_EQ(run(R"(
        local cases = {
          { { f_int32 = "abc" }, "'kinds.All.f_int32'" },
          { { f_int32 = 1.5 }, "no integer representation" },
          { { f_int32 = 2^40 }, "out of range" },
          { { f_int64 = 2^64 }, "out of range" },
          { { f_int64 = "99999999999999999999" }, "f_int64" },
          { { f_double = {} }, "number expected, got table" },
          { { f_bool = "yes" }, "boolean expected" },
          { { inner = 5 }, "'kinds.All.inner': table expected, got number" },
          { { inner = { id = {} } }, "'kinds.All.inner.id'" },
          { { f_enum = "PURPLE" }, "unknown value 'PURPLE' of enum kinds.Color" },
          { { inners = { { id = 1 }, { id = "x" } } }, "'kinds.All.inners[2].id'" },
          { { packed_ints = { 1, "x" } }, "element 2" },
          { { counts = { a = "x" } }, "'kinds.All.counts[a]'" },
          { { counts = { [true] = 1 } }, "map key" },
          { { names = "x" }, "table expected" },
        }
        for _, c in ipairs(cases) do check_error(c[2], pb.encode, "kinds.All", c[1]) end
        local loop = {}
        loop.child = loop
        check_error("nested too deeply", pb.encode, "kinds.Node", loop)
        check_error("is not loaded", pb.encode, "kinds.Nope", {})
        check_error("is an enum", pb.decode, "kinds.Color", "")
    )"), "");
}

// Bad bytes are data and not a mistake in the script, so decode returns nil and a message instead
// of raising an error.
TEST_F(PbCodecTest, CorruptOrTruncatedBytesGiveNilAndAnError) {
    // A key is the field number times 8 plus the wire type. 8 is field 1 as a varint with nothing
    // after it, 15 has the wire type 7, which does not exist, and 12 ends a group never begun. Ten
    // bytes of 255 all say that more follows, longer than a varint may be. In the second part a
    // changed byte can still give a valid message, so nil and a table both pass, and the fixed
    // seed repeats the same 3000 changes on every run.
    EXPECT_EQ(run(R"(
        local cases = {
          { "\8", "truncated field at byte 1" },
          { "\10\5ab", "truncated" },
          { "\15\0", "invalid wire type" },
          { "\0", "invalid field number" },
          { "\8" .. ("\255"):rep(10) .. "\1", "truncated field" },
          { "\12", "unexpected end of group" },
          { "\138\1\2\8", "inner" },
          { "\146\1\3\1\255", "truncated packed field" },
          { "\194\1\4\10\2\8", "truncated" },
        }
        for _, c in ipairs(cases) do
          local t, err = pb.decode("kinds.All", c[1])
          assert(t == nil, "decoded " .. pb.tohex(c[1]))
          assert(err:find(c[2], 1, true), err)
        end
        local t, err = pb.decode("legacy.Old", "\27\32\1")
        assert(t == nil and err:find("missing end of group"), err)

        -- Every prefix and many single-byte corruptions of a full message: never a crash.
        local bytes = assert(peer("encode", "kinds.All", "kinds.proto", ALL_TEXT))
        for n = 0, #bytes - 1 do pb.decode("kinds.All", bytes:sub(1, n)) end
        local seed = 12345
        for _ = 1, 3000 do
          seed = (seed * 1103515245 + 12345) % 2147483648
          local at = seed % #bytes + 1
          local b = string.char(math.floor(seed / 65536) % 256)
          local r = pb.decode("kinds.All", bytes:sub(1, at - 1) .. b .. bytes:sub(at + 1))
          assert(r == nil or type(r) == "table")
        end

        -- Nesting beyond the limit is refused, not followed down the C stack.
        local buffer = require "pb.buffer"
        local nested = ""
        for _ = 1, 150 do nested = buffer.pack("vs", 10, nested) end
        t, err = pb.decode("kinds.Node", nested)
        assert(t == nil and err:find("nested too deeply"), tostring(err))
    )"), "");
}

TEST_F(PbCodecTest, UnknownFieldsAreSkippedOrKept) {
    // 152, 6 is 24 + 6 * 128 = 792 = 99 * 8, field 99 as a varint, and 162, 6 is 802 = 100 * 8 +
    // 2, field 100 with a length. With keep_unknown their keys and values are stored unchanged
    // under pb.UNKNOWN, so encoding the table again gives the same bytes.
    EXPECT_EQ(run(R"(
        -- Field 99 (varint) and field 100 (bytes) are not in kinds.Inner.
        local bytes = "\8\1" .. "\152\6\7" .. "\162\6\2hi"
        pb.option("no_default_values")
        check_same(assert(pb.decode("kinds.Inner", bytes)), { id = 1 })
        pb.option("keep_unknown")
        local t = assert(pb.decode("kinds.Inner", bytes))
        assert(t[pb.UNKNOWN] == "\152\6\7\162\6\2hi")
        assert(pb.encode("kinds.Inner", t) == bytes)
        local outer = assert(pb.decode("kinds.All", "\138\1" .. string.char(#bytes) .. bytes))
        assert(outer.inner[pb.UNKNOWN] == "\152\6\7\162\6\2hi", "kept in nested messages too")
        pb.option("skip_unknown")
    )"), "");
}

TEST_F(PbCodecTest, DecodeMergesIntoAGivenTable) {
    // Decoding into a table returns that table: lists are appended to, messages merged, and keys
    // the schema does not know, such as other, left alone. Two encodings joined end to end make
    // one message, which is how the repeated inner and the two oneof members are built; the later
    // member removes choice_text and changes choice. Empty or absent bytes decode to an empty
    // table, as defaults are off.
    EXPECT_EQ(run(R"(
        pb.option("no_default_values")
        local t = { names = { "a" }, inner = { label = "keep" }, other = true }
        local r = pb.decode("kinds.All", pb.encode("kinds.All", { names = { "b" }, inner = { id = 5 }, f_int32 = 1 }), t)
        assert(r == t)
        check_same(t, { names = { "a", "b" }, inner = { label = "keep", id = 5 }, f_int32 = 1, other = true })
        -- On the wire a second message occurrence merges; a later oneof member replaces an earlier one.
        local twice = pb.encode("kinds.All", { inner = { id = 1 } }) .. pb.encode("kinds.All", { inner = { label = "x" } })
        check_same(pb.decode("kinds.All", twice), { inner = { id = 1, label = "x" } })
        local both = pb.encode("kinds.All", { choice_text = "t" }) .. pb.encode("kinds.All", { choice_inner = { id = 2 } })
        check_same(pb.decode("kinds.All", both), { choice_inner = { id = 2 }, choice = "choice_inner" })
        check_same(pb.decode("kinds.All", ""), {})
        check_same(pb.decode("kinds.All"), {})
    )"), "");
}

} // namespace
} // namespace nacre
