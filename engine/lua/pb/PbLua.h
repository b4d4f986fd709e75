// Shared pieces of the protocol-buffers Lua modules: the openers and the exception boundary.
#pragma once

#include <exception>
#include <string>

struct lua_State;
struct luaL_Reg;

namespace nacre {

int pbOpenCore(lua_State* L);
int pbOpenIo(lua_State* L);
int pbOpenConv(lua_State* L);
int pbOpenBuffer(lua_State* L);
int pbOpenSlice(lua_State* L);
int pbOpenProtoc(lua_State* L);

// The opener of a module around one userdata type: registers the type's metatable (`meta`, with
// `methods` as its __index) the first time, and returns a table of the module's `functions`.
int pbOpenTypeModule(lua_State* L, const char* type, const luaL_Reg* meta, const luaL_Reg* methods,
                     const luaL_Reg* functions);

// Runs f, which may throw, and turns an exception into false with its text in error. Callers
// raise the Lua error themselves afterwards, from a frame that holds no C++ objects.
template <class F>
bool pbTry(std::string& error, F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace nacre
