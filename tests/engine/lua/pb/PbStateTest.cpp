// Loading descriptor sets, clearing them, and looking types up.
#include "PbLuaState.h"
#include "PbPeer.h"

namespace nacre {
namespace {

// Checks how descriptor sets enter the pb registry, what can be asked about them, and how they
// leave it again. Setup compiles one small shop schema into the Lua global SHOP, which holds
// descriptor bytes; a test that needs the types registers them itself with pb.load. Test bodies
// are Lua chunks whose asserts come back as the error text of run, so an empty string means that
// the whole chunk passed. Globals set in one chunk are visible to later ones in the same test,
// while locals are not.
class PbStateTest : public PbLuaState {
protected:
    void SetUp() override {
        PbLuaState::SetUp();
        // The prelude goes first because the test chunks call its global check_same and
        // check_error. A fatal failure in setup makes GoogleTest skip the test body.
        ASSERT_EQ(run(kPbLuaPrelude), "");
        // The schema has one field of each kind that introspection treats differently: packed and
        // unpacked repeated fields, a map, a oneof, an enum and a nested message.
        ASSERT_EQ(run(R"(
            pb = require "pb"
            protoc = require "protoc"
            SHOP = protoc:compile([[
              syntax = "proto3";
              package shop;
              enum Size { SMALL = 0; LARGE = 5; }
              message Item {
                string name = 1;
                repeated int32 codes = 2;
                repeated string tags = 3;
                map<string, int32> stock = 4;
                oneof price { int32 cents = 5; string free = 6; }
                Size size = 7;
                message Note { string text = 1; }
                Note note = 8;
              }
            ]], "shop.proto")
        )"), "");
    }
};

// Names work with or without the leading dot, but results carry it. The map field stock yields a
// type of its own, StockEntry. In the expected field tuples a nil is a real check: codes has no
// default, so slot four must be empty, while free has the default "" and adds its oneof name as a
// sixth value. The defaults table holds just name and size; repeated, map, oneof and message
// fields are left out.
TEST_F(PbStateTest, LoadRegistersTypesForIntrospection) {
    EXPECT_EQ(run(R"(
        assert(pb.load(SHOP) == true)
        local name, basename, kind = pb.type("shop.Item")
        assert(name == ".shop.Item" and basename == "Item" and kind == "message")
        assert(select(3, pb.type(".shop.Size")) == "enum")
        assert(select(3, pb.type("shop.Item.StockEntry")) == "map")
        assert(pb.type("shop.Nope") == nil)

        local seen = {}
        for n, _, k in pb.types() do seen[#seen + 1] = n .. ":" .. k end
        check_same(seen, { ".shop.Size:enum", ".shop.Item:message", ".shop.Item.StockEntry:map", ".shop.Item.Note:message" })

        check_same({ pb.field("shop.Item", "codes") }, { "codes", 2, "int32", nil, "packed" })
        check_same({ pb.field("shop.Item", 6) }, { "free", 6, "string", "", "optional", "price" })
        check_same({ pb.field("shop.Item", "size") }, { "size", 7, ".shop.Size", "SMALL", "optional" })
        assert(select(5, pb.field("shop.Item", "tags")) == "repeated")
        assert(pb.field("shop.Item", "nope") == nil)
        local order = {}
        for n, number in pb.fields("shop.Item") do order[#order + 1] = n .. number end
        assert(table.concat(order, " ") == "name1 codes2 tags3 stock4 cents5 free6 size7 note8")

        assert(pb.enum("shop.Size", "LARGE") == 5 and pb.enum(".shop.Size", 5) == "LARGE")
        assert(pb.enum("shop.Size", "HUGE") == nil)
        check_same(pb.defaults("shop.Item"), { name = "", size = "SMALL" })
    )"), "");
}

// The first input is tag 10 followed by length bytes 200 and 1, which mean 72 + 1 * 128 = 200, yet
// three bytes follow, so the error is placed at byte 1. In the second, a lone 255 announces
// another varint byte that never comes, and the position is the one just past the good set. The
// last assert shows that the types loaded at the start still encode and decode after these
// failures.
TEST_F(PbStateTest, BadSetsAreRefusedAndLeaveTheLoadedSchemaAlone) {
    EXPECT_EQ(run(R"(
        assert(pb.load(SHOP))
        local ok, pos, reason = pb.load("\10\200\1abc")
        assert(ok == false and pos == 1 and reason:find("malformed"), reason)
        ok, pos, reason = pb.load(SHOP .. "\255")
        assert(ok == false and pos == #SHOP + 1, pos)
        -- A file whose import is missing does not build.
        local orphan = protoc.new()
        orphan.texts["dep.proto"] = 'syntax = "proto3"; message Dep {}'
        local bytes = orphan:compile('syntax = "proto3"; import "dep.proto"; message Uses { Dep d = 1; }', "uses.proto")
        ok, pos, reason = pb.load(bytes)
        assert(ok == false and reason:find("dep.proto"), reason)
        ok, pos, reason = pb.loadfile("/nonexistent/set.pb")
        assert(ok == false and reason:find("cannot open"), reason)
        assert(pb.decode("shop.Item", pb.encode("shop.Item", { name = "still here" })).name == "still here")
    )"), "");
}

// Clearing one type removes its name from lookup and from the type list, but Item still encodes
// and decodes its note field. Clearing without a name empties the registry, after which encoding
// raises an error and the same set can be loaded again.
TEST_F(PbStateTest, ClearForgetsOneTypeOrAll) {
    EXPECT_EQ(run(R"(
        assert(pb.load(SHOP))
        pb.clear("shop.Item.Note")
        assert(pb.type("shop.Item.Note") == nil and pb.type(".shop.Item.Note") == nil)
        for n in pb.types() do assert(n ~= ".shop.Item.Note") end
        assert(pb.decode("shop.Item", pb.encode("shop.Item", { note = { text = "x" } })).note.text == "x",
               "types that use a cleared type keep working")
        pb.clear()
        assert(pb.type("shop.Item") == nil)
        check_error("is not loaded", pb.encode, "shop.Item", {})
        assert(pb.load(SHOP) and pb.type("shop.Item"))
    )"), "");
}

// The raw string passes the backslashes on to Lua, whose escapes are decimal: 171 is hex ab. The
// range 2 to 3 counts from one and includes both ends, so it picks "bc", or 6263. Parsing hex
// skips spaces and takes either letter case.
TEST_F(PbStateTest, OptionsAndHexHelpers) {
    EXPECT_EQ(run(R"(
        check_error("unknown option 'bogus'", pb.option, "bogus")
        assert(pb.tohex("\0\1\171\255") == "0001abff")
        assert(pb.tohex("abcdef", 2, 3) == "6263")
        assert(pb.fromhex("00 01 AB ff") == "\0\1\171\255")
        check_error("odd number", pb.fromhex, "abc")
        check_error("invalid hex digit", pb.fromhex, "zz")
    )"), "");
}

// The snapshot of the global table is taken after setup has stored pb and protoc there, so the
// check covers what the four later requires add. It is kept in a local, which does not show up in
// the table being compared.
TEST_F(PbStateTest, RegistersOnlyPreloadsAndNoGlobals) {
    EXPECT_EQ(run(R"(
        for _, name in ipairs({ "pb", "pb.io", "pb.conv", "pb.buffer", "pb.slice", "protoc" }) do
          assert(type(package.preload[name]) == "function", name)
        end
        local fresh = {}
        for k in pairs(_G) do fresh[k] = true end
        require "pb.io"; require "pb.conv"; require "pb.buffer"; require "pb.slice"
        for k in pairs(_G) do assert(fresh[k], "new global " .. k) end
    )"), "");
}

} // namespace
} // namespace nacre
