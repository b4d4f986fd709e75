// The script state: one LuaJIT state with its libraries, the bridge's value types, the script
// loader, and the protected calls through which every call from C++ into Lua goes.
#pragma once

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaLoader.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaTable.h"

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace nacre {

class LuaApi;

class LuaState {
public:
    // A state with the standard libraries and the bridge's core (object handles, IsNull);
    // the loader finds game scripts for `require` and doFile. With an api, everything registered
    // in the state is recorded there (the record must outlive the registrations).
    explicit LuaState(std::unique_ptr<LuaLoader> loader = nullptr, LuaApi* api = nullptr);
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The state a lua_State (or any of its coroutines) belongs to; null for a foreign state.
    static LuaState* from(lua_State* L);

    // The main thread: for registrations, which happen before any script runs.
    lua_State* L() const { return m_L; }
    // The thread to call scripts on now: the coroutine whose call into C++ is under way, else the
    // main thread (luaRunningThread).
    lua_State* running() const { return luaRunningThread(m_L); }
    bool isOpen() const { return m_L != nullptr; }
    const std::shared_ptr<LuaStateLife>& life() const { return m_life; }
    LuaLoader& loader() { return *m_loader; }

    // The native libraries, in their fixed order: protocol buffers, struct, LPeg, cjson (also
    // "cjson.safe"), and with openSocket LuaSocket's core ("socket.core", "socket.l") and MIME core.
    void openLibraries(bool openSocket);
    // Loads the bridge's own Lua library: beats, coroutine helpers, Vector2/Vector3/Color.
    void start();

    // Runs a game script by content name ("Main.lua", "ui/main/Login"). Throws LuaError.
    void doFile(std::string_view name);
    // Runs a chunk of source; chunkName appears in messages. Throws LuaError.
    void doString(std::string_view code, std::string_view chunkName = "=chunk");

    // A global function by name ("a.b.c" reaches into tables); unset when it is missing or not a
    // function, which is logged unless logMiss is false.
    LuaFunction getFunction(std::string_view name, bool logMiss = true) const;
    LuaTable getTable(std::string_view name) const;
    // Calls a global function by name, looked up afresh; results are discarded. A missing
    // function is logged (unless logMiss is false) and skipped: returns false. Throws LuaError
    // when the function raises an error.
    template <class... A>
    bool callGlobal(std::string_view name, bool logMiss, A&&... args)
    {
        if (!m_L)
            return false;
        lua_State* L = running();
        int base = lua_gettop(L);
        pushTraceback(L);
        if (!pushGlobal(L, name) || lua_type(L, -1) != LUA_TFUNCTION) {
            lua_settop(L, base);
            if (logMiss)
                logMissingFunction(name);
            return false;
        }
        (LuaStack<std::decay_t<A>>::push(L, std::forward<A>(args)), ...);
        callTraced(L, base, int(sizeof...(A)), 0);
        lua_settop(L, base);
        return true;
    }

    // One step of the collector, so that handles of objects gone with a scene are freed soon.
    void collectStep()
    {
        if (m_L)
            lua_gc(m_L, LUA_GCSTEP, 0);
    }

    // Closes the state and everything it holds; references into it become unset.
    void close();

    // Pushes a global by name ("a.b.c" reaches into tables); false (and nothing pushed) when
    // some part of the path is missing.
    static bool pushGlobal(lua_State* L, std::string_view name);
    // Pushes the message handler that adds a traceback.
    static void pushTraceback(lua_State* L);
    // The function and nargs arguments sit above the traceback handler at base + 1; calls them
    // and leaves nresults results. On error leaves the stack at base and throws LuaError.
    static void callTraced(lua_State* L, int base, int nargs, int nresults);
    // Protected call of the function below nargs arguments, with a traceback. Throws LuaError.
    static void call(lua_State* L, int nargs, int nresults);
    static void logMissingFunction(std::string_view name);

private:
    lua_State* m_L = nullptr;
    std::shared_ptr<LuaStateLife> m_life;
    std::unique_ptr<LuaLoader> m_loader;
};

} // namespace nacre
