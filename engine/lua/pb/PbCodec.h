// Converts between Lua tables and protocol-buffers wire bytes, driven by the compiled field tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lua/pb/PbState.h"

struct lua_State;

namespace nacre {

// One conversion at a time. Failures never raise: they return false with PbState::error set, so
// that the Lua-facing caller raises or returns the message once no C++ frame is left to unwind.
class PbCodec {
public:
    PbCodec(lua_State* L, PbState& st) : L(L), m_st(st), m_w(st.writer), m_opt(st.options) {}

    // Appends the encoding of the table at index t as m to the state's writer.
    bool encode(const PbMessage& m, int t);
    // Decodes the bytes as m into the table at index t; fresh says t was empty.
    bool decode(const PbMessage& m, const char* data, size_t size, int t, bool fresh);

private:
    bool encodeMessage(const PbMessage& m, int t, int depth);
    bool encodeField(const PbField& f, int v, int depth);
    bool encodeElement(const PbField& f, int v, int depth);
    bool encodeScalar(const PbField& f, int v, bool& zero);
    void putInteger(PbKind kind, uint64_t bits);
    bool putNumber(const PbField& f, int v);
    bool encodeMap(const PbField& f, int v, int depth);
    bool valueError(const char* expected, int v);

    bool decodeMessage(const PbMessage& m, struct PbReader& r, int t, int depth, uint32_t group, bool fresh);
    bool pushScalar(const PbField& f, struct PbReader& r);
    bool decodeMapEntry(const PbField& f, const uint8_t* data, size_t size, int map, int depth);
    void finishMessage(const PbMessage& m, int t, int names, bool fresh, const uint64_t* seen);
    bool decodeError(const char* what, const uint8_t* at);
    bool prefixPath(const PbMessage& m, const PbField& f);

    lua_State* L;
    PbState& m_st;
    PbWriter& m_w;
    const PbOptions& m_opt;
    const uint8_t* m_begin = nullptr;
};

} // namespace nacre
