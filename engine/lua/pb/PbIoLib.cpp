// The "pb.io" module: whole-file reads and writes, standard input and output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <lua.hpp>

#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/lua/pb/PbLua.h"

namespace nacre {

namespace {

int failure(lua_State* L, const char* what, const char* path) {
    int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s '%s': %s", what, path, std::strerror(err));
    return 2;
}

// Reads the whole of f into a Lua buffer; false on a read error.
bool readAll(lua_State* L, FILE* f) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t n;
    do {
        char* p = luaL_prepbuffer(&b);
        n = std::fread(p, 1, LUAL_BUFFERSIZE, f);
        luaL_addsize(&b, n);
    } while (n == LUAL_BUFFERSIZE);
    luaL_pushresult(&b);
    return !std::ferror(f);
}

/// io.read([path]) -> bytes | nil, error    (standard input when no path is given)
int read(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        if (!readAll(L, stdin)) return failure(L, "cannot read", "stdin");
        return 1;
    }
    const char* path = luaL_checkstring(L, 1);
    std::string bytes, reason;
    if (!readFile(path, bytes, &reason)) {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot open '%s': %s", path, reason.c_str());
        return 2;
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

/// io.write(...) -> true | nil, error    (each argument to standard output, as is)
int write(lua_State* L) {
    int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t len;
        const char* s = luaL_checklstring(L, i, &len);
        if (std::fwrite(s, 1, len, stdout) != len) return failure(L, "cannot write", "stdout");
    }
    std::fflush(stdout);
    lua_pushboolean(L, 1);
    return 1;
}

bool writeFileSafely(const char* path, const char* data, size_t n) {
    try {
        // Never half a file, but no folders made either: a missing one is the caller's error.
        AtomicFile::Writer writer;
        return writer.open(path) && writer.write(std::string_view(data, n)) && writer.commit(true);
    } catch (const std::exception&) {
        errno = ENOMEM;
        return false;
    }
}

/// io.dump(path, bytes) -> true | nil, error    (replaces the whole file)
int dump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    size_t n;
    const char* data = luaL_checklstring(L, 2, &n);
    if (!writeFileSafely(path, data, n)) return failure(L, "cannot write", path);
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

int pbOpenIo(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"read", read}, {"write", write}, {"dump", dump}, {nullptr, nullptr},
    };
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}

} // namespace nacre
