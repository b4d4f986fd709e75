/*
 * Keeps the library's data for one Lua state and controls when a schema replaces another.
 * Serialised descriptor files are merged by name into a working list, compiled into a fresh
 * schema, and swapped in only once that build succeeds. Type lookups and defaults tables go
 * through registry references held by the schema, so these are released before the schema object
 * is destroyed. Changing an option drops the cached defaults, which are rebuilt when next asked
 * for.
 */
#include "engine/lua/pb/PbState.h"

#include <algorithm>

#include <lua.hpp>

#include "engine/lua/pb/PbValue.h"

namespace nacre {

namespace gp = google::protobuf;

namespace {

const char* const kStateKey = "nacre.pb.state";

// Lua owns the block itself, so only the destructor runs here, to free what the C++ members hold.
int stateGc(lua_State* L) {
    auto* st = static_cast<PbState*>(lua_touserdata(L, 1));
    st->~PbState();
    return 0;
}

} // namespace

// The registry entry both finds the userdata and anchors it, so the returned reference stays valid
// until L closes.
PbState& PbState::get(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    auto* st = static_cast<PbState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (st) return *st;
    void* mem = lua_newuserdata(L, sizeof(PbState));
    st = new (mem) PbState();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, stateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    return *st;
}

PbState::~PbState() = default;

bool PbState::load(lua_State* L, const char* data, size_t size) {
    // Merging happens in a copy, so an early return leaves m_files matching the schema still in
    // use.
    std::vector<gp::FileDescriptorProto> files = m_files;
    PbReader r{reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size};
    const uint8_t* begin = r.p;
    while (!r.atEnd()) {
        const uint8_t* at = r.p;
        uint64_t key;
        // Taken before the key is read, so an error names the start of the bad field, not the byte
        // where reading stopped.
        errorPos = static_cast<size_t>(at - begin) + 1;
        if (!r.varint(key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffff) {
            error = "malformed descriptor set at byte " + std::to_string(errorPos);
            return false;
        }
        // A key byte of 0x0A, for example, gives number 1 and wire type 2, a length-delimited file
        // entry.
        uint32_t number = static_cast<uint32_t>(key >> 3), wt = static_cast<uint32_t>(key & 7);
        if (number == 1 && wt == PbWireBytes) {
            const uint8_t* body;
            size_t len;
            gp::FileDescriptorProto file;
            if (!r.bytes(body, len) || !file.ParseFromArray(body, static_cast<int>(len))) {
                error = "malformed file descriptor at byte " + std::to_string(errorPos);
                return false;
            }
            // A file of the same name is replaced in place; of two in one set, the later wins.
            auto same = std::find_if(files.begin(), files.end(),
                                     [&](const auto& f) { return f.name() == file.name(); });
            if (same != files.end()) *same = std::move(file);
            else files.push_back(std::move(file));
        } else if (!r.skip(wt, number)) {
            error = "malformed descriptor set at byte " + std::to_string(errorPos);
            return false;
        }
    }
    errorPos = size + 1;

    auto schema = std::make_unique<PbSchema>();
    if (!schema->build(L, files, error)) {
        // A failed build may already have taken registry references, which destroying the schema
        // would not give back.
        schema->release(L);
        return false;
    }
    release(L);
    m_schema = std::move(schema);
    m_files = std::move(files);
    return true;
}

// Pointers obtained from findType point into the schema and dangle after this.
void PbState::release(lua_State* L) {
    if (m_schema) m_schema->release(L);
    m_schema.reset();
}

void PbState::clear(lua_State* L) {
    release(L);
    m_files.clear();
}

bool PbState::setOption(lua_State* L, const std::string& name) {
    PbOptions& o = options;
    if (name == "enum_as_name") o.enumAsName = true;
    else if (name == "enum_as_value") o.enumAsName = false;
    else if (name == "int64_as_number") o.int64 = PbInt64Mode::Number;
    else if (name == "int64_as_string") o.int64 = PbInt64Mode::String;
    else if (name == "int64_as_hexstring") o.int64 = PbInt64Mode::HexString;
    else if (name == "auto_default_values") o.defaults = PbDefaultsMode::Auto;
    else if (name == "use_default_values") o.defaults = PbDefaultsMode::Use;
    else if (name == "no_default_values") o.defaults = PbDefaultsMode::None;
    else if (name == "use_default_metatable") o.defaults = PbDefaultsMode::Metatable;
    else if (name == "decode_default_array") o.defaultArrays = true;
    else if (name == "no_decode_default_array") o.defaultArrays = false;
    else if (name == "encode_default_values") o.encodeDefaults = true;
    else if (name == "no_encode_default_values") o.encodeDefaults = false;
    else if (name == "keep_unknown") o.keepUnknown = true;
    else if (name == "skip_unknown") o.keepUnknown = false;
    else return false;
    // Reached for every recognised name, even if the value did not change; an unknown name returns
    // earlier and keeps the caches.
    if (m_schema) m_schema->dropDefaults(L);
    return true;
}

// nameIndex must be an absolute index: the types table is pushed before the name is copied, which
// would shift a negative one. An unregistered name yields nil, hence null.
const PbType* PbState::findType(lua_State* L, int nameIndex) {
    if (!m_schema || lua_type(L, nameIndex) != LUA_TSTRING) return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_schema->typesRef());
    lua_pushvalue(L, nameIndex);
    lua_rawget(L, -2);
    auto* t = static_cast<const PbType*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return t;
}

void PbState::pushDefaults(lua_State* L, const PbMessage& m) {
    if (m.defaultsRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m.defaultsRef);
        return;
    }
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m.namesRef);
    for (const PbField& f : m.fields) {
        if (!f.hasDefault) continue;
        lua_rawgeti(L, -1, f.nameIndex);
        pbPushDefaultValue(L, *this, f);
        // The stack is defaults, names, key, value from the bottom, so the defaults table sits at
        // -4.
        lua_rawset(L, -4);
    }
    lua_pop(L, 1);
    // luaL_ref pops what it stores, so the duplicate leaves one table for the caller.
    lua_pushvalue(L, -1);
    m.defaultsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // A table given this metatable reads its absent fields from the defaults. metaRef is set only
    // here, so pushDefaults must run before it is used.
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    m.metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace nacre
