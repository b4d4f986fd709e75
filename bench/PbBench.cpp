// Round trips of a 20-field message (one nested message, one repeated field) through the Lua
// protocol-buffers library, beside the C++ runtime doing the same work through its reflection API.
#include <string>

#include <benchmark/benchmark.h>
#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "engine/lua/pb/PbLibrary.h"

namespace {

namespace gp = google::protobuf;

// One schema text feeds both sides: the Lua setup chunk gets it as an argument and compiles it,
// while OneFile serves it to the C++ importer. LuaBench runs that chunk once, keeps the three
// functions it returns in the Lua registry and times one of them by index. The C++ benchmark looks
// up its descriptors before timing, then builds, serialises, parses and reads messages in its
// loop. Both sides handle kBatch messages an iteration and count messages as items, so their
// round-trip rates compare directly.
const char* const kSchema = R"(
syntax = "proto3";
package bench;
enum Kind { KIND_NONE = 0; KIND_HERO = 1; KIND_BOSS = 2; }
message Pos { int32 x = 1; int32 y = 2; int32 z = 3; }
message Player {
  int64 id = 1;
  string name = 2;
  int32 level = 3;
  int32 exp = 4;
  int32 gold = 5;
  int32 diamond = 6;
  bool online = 7;
  float hp = 8;
  double score = 9;
  uint32 vip = 10;
  sint32 delta = 11;
  string guild = 12;
  int32 rank = 13;
  int32 power = 14;
  bytes avatar = 15;
  fixed32 flags = 16;
  int64 login_time = 17;
  Pos pos = 18;
  repeated int32 items = 19;
  Kind kind = 20;
}
)";

// Returns the round trip, encode and decode functions in that order, which fixes the indexes
// LuaBench::run takes. The assert makes one round trip before timing, so a broken codec fails in
// setup. In this raw string the avatar's \0 stays as backslash and zero until Lua reads it, so the
// C string doesn't end there.
const char* const kLuaSetup = R"(
local schema = ...
local pb = require "pb"
assert(require("protoc"):load(schema, "bench.proto"))
local encode, decode = pb.encode, pb.decode
local msg = {
  id = 1234567890123, name = "Player One", level = 42, exp = 987654, gold = 123456, diamond = 789,
  online = true, hp = 99.5, score = 12345.678, vip = 7, delta = -15, guild = "Knights of Lua",
  rank = 3, power = 456789, avatar = "\0\1\2\3avatar-bytes", flags = 0xdeadbeef,
  login_time = 1700000000000, pos = { x = 100, y = -200, z = 300 },
  items = { 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010 }, kind = "KIND_HERO",
}
assert(decode("bench.Player", encode("bench.Player", msg)).guild == msg.guild)
local bytes = encode("bench.Player", msg)
return function(n)
  for _ = 1, n do decode("bench.Player", encode("bench.Player", msg)) end
end, function(n)
  for _ = 1, n do encode("bench.Player", msg) end
end, function(n)
  for _ = 1, n do decode("bench.Player", bytes) end
end
)";

// One call into Lua covers this many messages, which spreads the cost of the registry lookup and
// lua_pcall thinly over them.
constexpr int kBatch = 1000;

class LuaBench {
public:
    LuaBench() {
        L = luaL_newstate();
        luaL_openlibs(L);
        nacre::registerPbModules(L);
        if (luaL_loadstring(L, kLuaSetup) != 0) throw std::runtime_error(lua_tostring(L, -1));
        // The schema becomes the chunk's "..." argument.
        lua_pushstring(L, kSchema);
        if (lua_pcall(L, 1, 3, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
        // luaL_ref pops the top of the stack, so the results come off last first: decode goes to
        // 2, encode to 1 and the round trip to 0.
        for (int i = 2; i >= 0; --i) m_refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // Closing the state also frees the registry, so the three references need no luaL_unref.
    ~LuaBench() { lua_close(L); }

    // Here which must be 0, 1 or 2, as it indexes m_refs unchecked.
    void run(benchmark::State& state, int which) {
        for (auto _ : state) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_refs[which]);
            lua_pushinteger(L, kBatch);
            // No results are asked for, so the stack is level after each pass. On failure the
            // message is on top and must be read before the pop, after which Lua may collect it.
            if (lua_pcall(L, 1, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                lua_pop(L, 1);
                return;
            }
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
    }

private:
    lua_State* L;
    int m_refs[3];
};

void BM_LuaRoundTrip(benchmark::State& state) { LuaBench().run(state, 0); }
void BM_LuaEncode(benchmark::State& state) { LuaBench().run(state, 1); }
void BM_LuaDecode(benchmark::State& state) { LuaBench().run(state, 2); }

// Any file name opens the same schema, which is enough because the schema imports nothing.
class OneFile : public gp::compiler::SourceTree {
public:
    gp::io::ZeroCopyInputStream* Open(const std::string&) override {
        // The importer takes ownership of the stream; the stream only points at kSchema, which
        // lives for the whole program.
        return new gp::io::ArrayInputStream(kSchema, static_cast<int>(std::char_traits<char>::length(kSchema)));
    }
};

class NoErrors : public gp::compiler::MultiFileErrorCollector {
public:
    void AddError(const std::string&, int, int, const std::string& message) override {
        // Stops setup with the parser's message, before a null file descriptor could be used.
        throw std::runtime_error(message);
    }
};

// Builds the same message through reflection, serialises it, parses it into a fresh message and
// reads every field back: what the Lua round trip does with its table.
void BM_CppReflectionRoundTrip(benchmark::State& state) {
    OneFile tree;
    NoErrors errors;
    // The importer keeps pointers to tree and errors, so both are declared first and outlive it.
    gp::compiler::Importer importer(&tree, &errors);
    const gp::FileDescriptor* file = importer.Import("bench.proto");
    const gp::Descriptor* player = file->FindMessageTypeByName("Player");
    // The factory owns the prototype and relies on the importer's pool, so it must outlive the
    // messages made from it and go before the importer.
    gp::DynamicMessageFactory factory(importer.pool());
    const gp::Message* prototype = factory.GetPrototype(player);
    auto f = [&](const char* name) { return player->FindFieldByName(name); };
    const gp::FieldDescriptor* fields[20];
    // In field number order, so fields[i] is field i + 1: pos, number 18, is fields[17].
    const char* names[20] = {"id", "name", "level", "exp", "gold", "diamond", "online", "hp", "score", "vip",
                             "delta", "guild", "rank", "power", "avatar", "flags", "login_time", "pos", "items", "kind"};
    for (int i = 0; i < 20; ++i) fields[i] = f(names[i]);
    const gp::Descriptor* pos = player->FindFieldByName("pos")->message_type();
    const gp::FieldDescriptor* px = pos->FindFieldByName("x");
    const gp::FieldDescriptor* py = pos->FindFieldByName("y");
    const gp::FieldDescriptor* pz = pos->FindFieldByName("z");
    const gp::EnumValueDescriptor* hero = file->FindEnumTypeByName("Kind")->FindValueByName("KIND_HERO");
    std::string bytes;
    int64_t sink = 0;

    for (auto _ : state) {
        for (int n = 0; n < kBatch; ++n) {
            std::unique_ptr<gp::Message> m(prototype->New());
            const gp::Reflection* r = m->GetReflection();
            r->SetInt64(m.get(), fields[0], 1234567890123);
            r->SetString(m.get(), fields[1], "Player One");
            r->SetInt32(m.get(), fields[2], 42);
            r->SetInt32(m.get(), fields[3], 987654);
            r->SetInt32(m.get(), fields[4], 123456);
            r->SetInt32(m.get(), fields[5], 789);
            r->SetBool(m.get(), fields[6], true);
            r->SetFloat(m.get(), fields[7], 99.5f);
            r->SetDouble(m.get(), fields[8], 12345.678);
            r->SetUInt32(m.get(), fields[9], 7);
            // delta is sint32 and flags is fixed32, but those differ only on the wire; reflection
            // sets them as plain int32 and uint32.
            r->SetInt32(m.get(), fields[10], -15);
            r->SetString(m.get(), fields[11], "Knights of Lua");
            r->SetInt32(m.get(), fields[12], 3);
            r->SetInt32(m.get(), fields[13], 456789);
            // The length, 4 control bytes and 12 characters, is given because the string would
            // otherwise end at its first byte, a zero.
            r->SetString(m.get(), fields[14], std::string("\0\1\2\3avatar-bytes", 16));
            r->SetUInt32(m.get(), fields[15], 0xdeadbeef);
            r->SetInt64(m.get(), fields[16], 1700000000000);
            // The nested message still belongs to m, so p isn't deleted here.
            gp::Message* p = r->MutableMessage(m.get(), fields[17]);
            const gp::Reflection* pr = p->GetReflection();
            pr->SetInt32(p, px, 100);
            pr->SetInt32(p, py, -200);
            pr->SetInt32(p, pz, 300);
            for (int i = 0; i < 10; ++i) r->AddInt32(m.get(), fields[18], 1001 + i);
            r->SetEnum(m.get(), fields[19], hero);
            bytes.clear();
            m->SerializeToString(&bytes);

            std::unique_ptr<gp::Message> d(prototype->New());
            d->ParseFromString(bytes);
            const gp::Reflection* dr = d->GetReflection();
            // Strings add their length, so id and name give 1234567890123 + 10.
            sink += dr->GetInt64(*d, fields[0]) + static_cast<int64_t>(dr->GetString(*d, fields[1]).size());
            for (int i = 2; i <= 5; ++i) sink += dr->GetInt32(*d, fields[i]);
            sink += dr->GetBool(*d, fields[6]) + static_cast<int64_t>(dr->GetFloat(*d, fields[7])) +
                    static_cast<int64_t>(dr->GetDouble(*d, fields[8])) + dr->GetUInt32(*d, fields[9]) +
                    dr->GetInt32(*d, fields[10]) + static_cast<int64_t>(dr->GetString(*d, fields[11]).size()) +
                    dr->GetInt32(*d, fields[12]) + dr->GetInt32(*d, fields[13]) +
                    static_cast<int64_t>(dr->GetString(*d, fields[14]).size()) + dr->GetUInt32(*d, fields[15]) +
                    dr->GetInt64(*d, fields[16]);
            const gp::Message& dp = dr->GetMessage(*d, fields[17]);
            sink += dp.GetReflection()->GetInt32(dp, px) + dp.GetReflection()->GetInt32(dp, py) +
                    dp.GetReflection()->GetInt32(dp, pz);
            // Adds 1001 to 1010, which is 10055.
            for (int i = 0, c = dr->FieldSize(*d, fields[18]); i < c; ++i) sink += dr->GetRepeatedInt32(*d, fields[18], i);
            sink += dr->GetEnum(*d, fields[19])->number();
        }
    }
    // Uses the sum, so the compiler can't drop the field reads as dead code.
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

// Times are per batch: 1 microsecond shown is 1 nanosecond a message.
BENCHMARK(BM_LuaRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppReflectionRoundTrip)->Unit(benchmark::kMicrosecond);
