// Delegates made from script functions. Wherever a bound member takes a std::function, a script
// passes a plain function or a delegate object made by a delegate constructor
// (`UGUIForDrag.Vector2Delegate(f)`); both end up calling the script function.
#pragma once

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaFunction.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nacre {

// The object a delegate constructor returns: a script function and the delegate type's name.
// Scripts may call it like the function.
struct LuaDelegateObject {
    LuaFunction function;
    std::string typeName;
};

// What a std::function made from a script function holds; a script error in the call reaches the
// C++ caller as LuaError.
template <class R, class... A>
struct LuaDelegateCall {
    LuaFunction function;
    R operator()(A... args) const
    {
        if constexpr (std::is_void_v<R>)
            function.call(std::forward<A>(args)...);
        else
            return function.template invoke<R>(std::forward<A>(args)...);
    }
};

namespace detail {
// Pushes a C function that calls `invoke`; the closure owns it.
void luaPushNativeFunction(lua_State* L, std::function<int(lua_State*)> invoke, const char* name);
} // namespace detail

template <class R, class... A>
struct LuaStack<std::function<R(A...)>> : LuaValueTag {
    using F = std::function<R(A...)>;
    static const char* expected() { return "function"; }
    static LuaApiType apiType() { return luaApiFunctionType<R, A...>(); }
    static bool is(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TNIL || t == LUA_TFUNCTION || luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>());
    }
    static F get(lua_State* L, int idx)
    {
        if (lua_type(L, idx) == LUA_TFUNCTION)
            return LuaDelegateCall<R, A...>{LuaFunction(L, idx)};
        if (auto* box = luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>()))
            return LuaDelegateCall<R, A...>{static_cast<LuaDelegateObject*>(box->ptr)->function};
        return {};
    }
    // A delegate that came from a script goes back as its function; one made in C++ becomes a
    // function scripts can call.
    static void push(lua_State* L, const F& f)
    {
        if (!f) {
            lua_pushnil(L);
            return;
        }
        if (auto* call = f.template target<LuaDelegateCall<R, A...>>()) {
            call->function.push(L);
            return;
        }
        detail::luaPushNativeFunction(
            L,
            [f](lua_State* S) -> int {
                using Args = detail::LuaArgs<std::tuple<A...>>;
                int given = lua_gettop(S);
                if (given < Args::required || given > Args::count)
                    return detail::luaRaiseCount(S, given, Args::required, Args::count);
                if (int bad = Args::check(S, 1, given))
                    return detail::luaRaiseType(S, bad, Args::expectedAt(bad), bad);
                return invoke(S, f, std::index_sequence_for<A...>{});
            },
            "delegate");
    }

private:
    template <size_t... I>
    static int invoke(lua_State* L, const F& f, std::index_sequence<I...>)
    {
        using Args = detail::LuaArgs<std::tuple<A...>>;
        return detail::luaGuard(L, 0, [&] {
            return detail::luaPushResult<R>(
                L, [&]() -> decltype(auto) { return f(detail::LuaParam<A>::get(L, 1 + Args::offsets[I])...); });
        });
    }
};

// Makes a delegate constructor at a (possibly dotted) global path: called with a function, it
// returns a delegate object of that type. `callback` is the function's type for the reference
// ("fun(bundle: KelAsset)"); a plain "function" when not given.
void luaAddDelegateType(lua_State* L, std::string_view path, const char* text = nullptr,
                        const char* callback = nullptr);

} // namespace nacre
