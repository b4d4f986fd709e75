// Per-Lua-state data of the protocol-buffers library: loaded files, compiled schema, options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/lua/pb/PbSchema.h"
#include "engine/lua/pb/PbWire.h"

struct lua_State;

namespace nacre {

enum class PbInt64Mode : uint8_t { Number, String, HexString };
enum class PbDefaultsMode : uint8_t { Auto, Use, None, Metatable };

struct PbOptions {
    bool enumAsName = true;
    PbInt64Mode int64 = PbInt64Mode::Number;
    PbDefaultsMode defaults = PbDefaultsMode::Auto;
    bool defaultArrays = false;   // decode absent repeated and map fields as empty tables
    bool encodeDefaults = false;  // write proto3 fields that hold their default value
    bool keepUnknown = false;     // keep unknown fields' bytes under pb.UNKNOWN
};

class PbState {
public:
    // The state of L, created on first use and collected with L.
    static PbState& get(lua_State* L);

    // Adds or replaces the files of a serialised FileDescriptorSet. On failure the loaded
    // schema is unchanged, `error` says why and `errorPos` is the 1-based byte offset.
    bool load(lua_State* L, const char* data, size_t size);
    void clear(lua_State* L);
    bool setOption(lua_State* L, const std::string& name);

    // The type registered under the name at nameIndex (with or without the leading dot), or null.
    const PbType* findType(lua_State* L, int nameIndex);

    const PbSchema* schema() const { return m_schema.get(); }
    const std::vector<google::protobuf::FileDescriptorProto>& files() const { return m_files; }

    // Pushes the defaults table of m, building it for the current options if needed.
    void pushDefaults(lua_State* L, const PbMessage& m);
    bool useDefaults(const PbMessage& m) const {
        return options.defaults == PbDefaultsMode::Use ||
               (options.defaults == PbDefaultsMode::Auto && m.proto3);
    }

    PbOptions options;
    PbWriter writer;       // encoding output, reused across calls
    std::string error;     // message of the last failure, raised or returned by the caller
    std::string errorPath; // field path of the last conversion failure, outermost first
    size_t errorPos = 0;

    ~PbState();

private:
    void release(lua_State* L);

    std::vector<google::protobuf::FileDescriptorProto> m_files;
    std::unique_ptr<PbSchema> m_schema;
};

} // namespace nacre
