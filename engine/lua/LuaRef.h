// A reference to one Lua value held in the registry; the base of function and table references.
#pragma once

#include <lua.hpp>

#include <memory>

namespace nacre {

// Shared between a script state and every reference into it; cleared when the state closes, so a
// reference that outlives its state reads as unset instead of touching freed memory.
struct LuaStateLife {
    lua_State* L = nullptr;
};

namespace detail {
// The thread whose call into C++ is under way on this thread, if any (set by LuaEntryScope).
inline thread_local lua_State* luaEntered = nullptr;

// Marks L as the thread scripts run on for the scope of one call from Lua into C++; every
// boundary into C++ (luaGuard) opens one.
struct LuaEntryScope {
    lua_State* prev;
    explicit LuaEntryScope(lua_State* L) : prev(luaEntered) { luaEntered = L; }
    ~LuaEntryScope() { luaEntered = prev; }
    LuaEntryScope(const LuaEntryScope&) = delete;
    LuaEntryScope& operator=(const LuaEntryScope&) = delete;
};
} // namespace detail

// The thread on which C++ may call into the state whose main thread is `main`: the coroutine
// whose call into C++ is under way, else the main thread. While a coroutine runs, the main thread
// waits inside resume and must not run anything: an error raised there finds no frame to unwind
// to and takes the process down.
lua_State* luaRunningThread(lua_State* main);

class LuaRef {
public:
    static constexpr int kLuaType = LUA_TNONE; // any value
    static constexpr const char* kTypeName = "value";

    LuaRef() = default;
    // References the value at idx; nil makes an unset reference.
    LuaRef(lua_State* L, int idx);

    // Holds a value, has not been released, and its state is still open.
    bool isSet() const { return m_data && !m_data->released && m_data->life->L; }
    explicit operator bool() const { return isSet(); }
    bool isReleased() const { return m_data && m_data->released; }
    // Releases the value for every copy of this reference; later calls are refused.
    void release();
    // Pushes the value (nil when unset) onto L, which must belong to the same state.
    void push(lua_State* L) const;
    // The thread to use the state on now (luaRunningThread), or null once it has closed.
    lua_State* state() const { return m_data ? luaRunningThread(m_data->life->L) : nullptr; }
    int type() const;
    bool operator==(const LuaRef& o) const { return m_data == o.m_data; }

    // Calls the value (a function, or a table or object with __call) with the given values and
    // discards the results. Throws LuaError for a script error, and for a call through a
    // released, unset or closed reference. Defined in LuaFunction.h.
    template <class... A>
    void call(A&&... args) const;

protected:
    // The state to call in; throws LuaError when the reference cannot be called.
    lua_State* callableState() const;

    struct Data {
        std::shared_ptr<LuaStateLife> life;
        int ref = LUA_NOREF;
        bool released = false;
        ~Data();
    };
    std::shared_ptr<Data> m_data;
};

// Keeps the Lua stack at its height on entry, whatever way the scope is left.
struct LuaStackGuard {
    lua_State* L;
    int top;
    explicit LuaStackGuard(lua_State* l) : L(l), top(lua_gettop(l)) {}
    ~LuaStackGuard() { lua_settop(L, top); }
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;
};

// Pushes the message handler that adds a traceback to an error.
void luaPushTraceback(lua_State* L);
// The traceback handler sits at base + 1, the function and nargs arguments above it. Calls them,
// leaving nresults results above the handler; on error leaves the stack at base and throws
// LuaError with the message and traceback.
void luaCallTraced(lua_State* L, int base, int nargs, int nresults);

} // namespace nacre
