// Compiling .proto text at run time: imports, reloads and error reports.
#include "PbLuaState.h"
#include "PbPeer.h"

namespace nacre {
namespace {

class ProtocLibTest : public PbLuaState {
protected:
    void SetUp() override {
        PbLuaState::SetUp();
        // This has to come before any path is built on the folder, since an empty one would turn
        // them into paths at the file system root.
        ASSERT_FALSE(m_dir.path().empty());
        // Both folder levels are made in one call; opening an output file does not create its
        // parent folders.
        std::filesystem::create_directories(m_dir.path() + "/proto/shared");
        pbWriteFile(m_dir.path() + "/proto/shared/common.proto",
                    "syntax = \"proto3\";\npackage shared;\nmessage Point { int32 x = 1; int32 y = 2; }\n");
        // The import is written relative to the proto folder, so it resolves only when that folder
        // is searched.
        pbWriteFile(m_dir.path() + "/proto/game.proto",
                    "syntax = \"proto3\";\npackage game;\nimport \"shared/common.proto\";\n"
                    "message Move { shared.Point to = 1; string who = 2; }\n");
        lua_pushstring(L, m_dir.path().c_str());
        lua_setglobal(L, "DIR");
        ASSERT_EQ(run(kPbLuaPrelude), "");
        ASSERT_EQ(run(R"(pb = require "pb"; protoc = require "protoc")"), "");
    }

    // One folder per test, because GoogleTest builds a new fixture object each time. It is removed
    // with that object, after teardown has closed the Lua state.
    PbTempDir m_dir;
};

// The pb.clear() in the middle matters: without it, shared.Point would still be registered from
// the first load, and the second would prove nothing about searching the file's own folder. The
// last load passes no file name and reaches a.A through the name given to the earlier text.
TEST_F(ProtocLibTest, LoadsTextAndFilesWithImportsFromTheSearchPath) {
    EXPECT_EQ(run(R"(
        local p = protoc.new()
        p:addpath(DIR .. "/proto")
        assert(p:loadfile(DIR .. "/proto/game.proto"))
        local bytes = pb.encode("game.Move", { to = { x = 3, y = -4 }, who = "me" })
        check_same(pb.decode("game.Move", bytes), { to = { x = 3, y = -4 }, who = "me" })
        -- Without a search path, a file's own folder is searched for its imports.
        pb.clear()
        assert(protoc.new():loadfile(DIR .. "/proto/game.proto"))
        assert(pb.type("shared.Point"))

        -- The module itself is a compiler; text can import files loaded before, by name.
        assert(protoc:load('syntax = "proto3"; package a; message A { int32 v = 1; }', "a.proto"))
        assert(protoc:load('syntax = "proto3"; import "a.proto"; package b; message B { a.A inner = 1; }'))
        check_same(pb.decode("b.B", pb.encode("b.B", { inner = { v = 7 } })), { inner = { v = 7 } })
    )"), "");
}

// only.proto is compiled by a throwaway compiler and reaches the registry as bytes, so the protoc
// module can find it nowhere but in pb. With include_imports the set lists the dependency before
// the file that needs it, and names are relative to the search path: game.proto, not its full
// path. Switched off, the same compile yields game.proto alone.
TEST_F(ProtocLibTest, ImportsResolveToFilesAlreadyInPbAndToTheRuntimesOwn) {
    EXPECT_EQ(run(R"(
        -- Loaded as bytes only: no text of it exists anywhere on the search path.
        assert(pb.load(protoc.new():compile('syntax = "proto3"; package only; message Bytes { int32 n = 1; }', "only.proto")))
        assert(protoc:load('syntax = "proto3"; import "only.proto"; message UsesIt { only.Bytes b = 1; }'))
        assert(pb.type("UsesIt"))

        assert(protoc:load([[syntax = "proto3"; import "google/protobuf/descriptor.proto";
                             import "google/protobuf/timestamp.proto"; message Stamp { google.protobuf.Timestamp at = 1; }]]))
        local p = protoc.new()
        p:addpath(DIR .. "/proto")
        p.include_imports = true
        local set = assert(pb.decode("google.protobuf.FileDescriptorSet", p:compilefile(DIR .. "/proto/game.proto")))
        assert(#set.file == 2 and set.file[1].name == "shared/common.proto" and set.file[2].name == "game.proto")
        p.include_imports = false
        set = assert(pb.decode("google.protobuf.FileDescriptorSet", p:compilefile(DIR .. "/proto/game.proto")))
        assert(#set.file == 1 and set.file[1].message_type[1].name == "Move")
    )"), "");
}

// Both versions use field number 1 under the same file name, so looking up the old field name
// tells a replacement from a merge.
TEST_F(ProtocLibTest, ReloadingAFileReplacesItsTypes) {
    EXPECT_EQ(run(R"(
        assert(protoc:load('syntax = "proto3"; message R { int32 old = 1; }', "r.proto"))
        assert(protoc:load('syntax = "proto3"; message R { int32 new = 1; }', "r.proto"))
        assert(pb.field("R", "new") and not pb.field("R", "old"))
        -- Unnamed text is named by its content: the same text twice is one file, not a clash.
        local text = 'syntax = "proto3"; message Twice { int32 n = 1; }'
        assert(protoc:load(text))
        assert(protoc:load(text))
    )"), "");
}

// Lines and columns count from one: in the first case two spaces and "int32 x = " fill twelve
// columns, which puts the semicolon at 13. check_error searches for plain text, so dots and quotes
// in the messages need no escaping. The functions are passed without a call, which is why protoc
// is handed over explicitly as self. Two of the failing texts declare message A, and the last
// assert looks for it.
TEST_F(ProtocLibTest, ErrorsNameTheFileLineAndColumn) {
    EXPECT_EQ(run(R"(
        local cases = {
          { 'syntax = "proto3";\nmessage A {\n  int32 x = ;\n}\n', "bad.proto:3:13: Expected field number." },
          { 'syntax = "proto3";\nmessage A {\n  Missing m = 1;\n}\n', 'bad.proto:3:3: "Missing" is not defined.' },
          { 'syntax = "proto3";\nimport "nowhere.proto";\n', 'nowhere.proto: File not found.' },
          { 'syntax = "proto3";\nimport "../escape.proto";\n', "must not contain '..'" },
        }
        for _, c in ipairs(cases) do check_error(c[2], protoc.load, protoc, c[1], "bad.proto") end
        check_error("cannot open", protoc.loadfile, protoc, DIR .. "/missing.proto")
        assert(not pb.type("A"), "nothing is registered from a file that failed")
    )"), "");
}

} // namespace
} // namespace nacre
