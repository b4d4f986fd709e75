// The adapters behind LuaClass: one small C function per bound member that checks the argument
// count and types, converts, calls and pushes the result, and the description of each member's
// signature for the API record. Included through LuaBinder.h; nothing here is called by hand.
#pragma once

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBox.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaStack.h"

#include <lua.hpp>

#include <array>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace nacre {

namespace detail {

// ---- Signatures ------------------------------------------------------------------------------

template <class R, class... A>
struct LuaSig {
    using Ret = R;
    using Params = std::tuple<A...>;
};

// Reads the result type, the parameter types and whether the callee needs an object from the type
// of a bound callable. The primary template has no body, so binding something that matches none of
// the forms below stops at compile time.
template <class F, class = void>
struct LuaFn;
template <class R, class... A>
struct LuaFn<R (*)(A...)> : LuaSig<R, A...> {
    static constexpr bool member = false;
};
// Since C++17 noexcept is part of the function type, so these forms need their own match. They
// inherit everything from the plain form.
template <class R, class... A>
struct LuaFn<R (*)(A...) noexcept> : LuaFn<R (*)(A...)> {};
template <class R, class C, class... A>
struct LuaFn<R (C::*)(A...)> : LuaSig<R, A...> {
    static constexpr bool member = true;
    using Class = C;
};
// Class stays the plain C here, since a const member can be called through the non-const pointer
// the adapters hold.
template <class R, class C, class... A>
struct LuaFn<R (C::*)(A...) const> : LuaFn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaFn<R (C::*)(A...) noexcept> : LuaFn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaFn<R (C::*)(A...) const noexcept> : LuaFn<R (C::*)(A...)> {};

// A lambda is described by its call operator, but member stays false because it is called as
// F(args), not through an object pointer. A lambda with an auto parameter has no single operator()
// to take the address of and can't be bound this way.
template <class M>
struct LuaLambda;
template <class R, class C, class... A>
struct LuaLambda<R (C::*)(A...) const> : LuaSig<R, A...> {
    static constexpr bool member = false;
};
template <class F>
struct LuaFn<F, std::enable_if_t<std::is_class_v<F>>> : LuaLambda<decltype(&F::operator())> {};

// Splits off the first parameter, which is the object when a free function is bound as a method.
// The empty case must exist because LuaCall names LuaTail even for functions that take no object.
template <class Tuple>
struct LuaTail;
template <>
struct LuaTail<std::tuple<>> {
    using Type = std::tuple<>;
    using Head = void;
};
template <class H, class... T>
struct LuaTail<std::tuple<H, T...>> {
    using Type = std::tuple<T...>;
    using Head = H;
};

// ---- Parameters ------------------------------------------------------------------------------

template <class T>
struct LuaIsOptional : std::false_type {};
template <class T>
struct LuaIsOptional<std::optional<T>> : std::true_type {};

// Holds for types whose LuaStack can test and convert in one call, reporting a mismatch as false.
// LuaCall::fast asks it of the parameters to pick the single-pass route.
template <class B>
concept LuaFetch = requires(lua_State* L, B& out) {
    { LuaStack<B>::fetch(L, 1, out) } -> std::same_as<bool>;
};

// Maps one C++ parameter to the Lua stack. A lua_State* parameter is handed the running state and
// uses up no script argument; other types go to LuaStack with references and const stripped.
template <class P>
struct LuaParam {
    using B = std::remove_cvref_t<P>;
    static constexpr bool state = std::is_same_v<B, lua_State*>;
    // Argument counts and positions are sums of this, so (int, lua_State*, float) counts as two
    // script arguments.
    static constexpr int slots = state ? 0 : 1;
    static constexpr bool optional = LuaIsOptional<B>::value;
    static const char* expected()
    {
        if constexpr (state)
            return "";
        else
            return LuaStack<B>::expected();
    }
    static bool is(lua_State* L, int idx)
    {
        if constexpr (state)
            return true;
        else
            return LuaStack<B>::is(L, idx);
    }
    static decltype(auto) get(lua_State* L, int idx)
    {
        if constexpr (state)
            return L;
        else
            return LuaStack<B>::get(L, idx);
    }
};

template <class Params>
struct LuaArgs;
// Turns a parameter list into script argument counts and positions, computed at compile time and
// shared by the checks, the calls and the API record.
template <class... A>
struct LuaArgs<std::tuple<A...>> {
    static constexpr int count = (LuaParam<A>::slots + ... + 0);
    // Trailing optional parameters may be left out.
    static constexpr int required = [] {
        // The extra last element keeps the array from having zero length when there are no
        // parameters.
        constexpr bool opt[] = {LuaParam<A>::optional..., false};
        constexpr int slots[] = {LuaParam<A>::slots..., 0};
        int n = 0, last = 0;
        for (size_t i = 0; i < sizeof...(A); ++i) {
            n += slots[i];
            // An optional followed by a required parameter still has to be given. For (int,
            // optional, int, optional) last becomes 1, stays 1, becomes 3 and stays 3, so three
            // arguments are required out of four.
            if (slots[i] && !opt[i])
                last = n;
        }
        return last;
    }();
    // Offset of each parameter from the first argument slot.
    static constexpr auto offsets = [] {
        // For (int, lua_State*, float) the slots are 1, 0, 1 and the offsets 0, 1, 1: the state
        // shares its offset with the next parameter but reads nothing there.
        constexpr int slots[] = {LuaParam<A>::slots..., 0};
        std::array<int, sizeof...(A) + 1> out{};
        int at = 0;
        for (size_t i = 0; i < sizeof...(A); ++i) {
            out[i] = at;
            at += slots[i];
        }
        return out;
    }();

    // 0 when every given argument has the right type, else the 1-based number of the first bad one.
    static int check(lua_State* L, int first, int given)
    {
        // Slots at or beyond given are skipped, so a left-out trailing optional passes. Callers
        // compare the count with required first, because a missing required argument would pass
        // here too.
        int bad = 0;
        checkEach(L, first, given, bad, std::index_sequence_for<A...>{});
        return bad;
    }
    template <size_t... I>
    static void checkEach([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int given,
                          [[maybe_unused]] int& bad, std::index_sequence<I...>)
    {
        ((bad == 0 && LuaParam<A>::slots && offsets[I] < given && !LuaParam<A>::is(L, first + offsets[I])
              ? (bad = offsets[I] + 1)
              : 0),
         ...);
    }
    // A state parameter can share its offset with a real one, but its expected text is empty, so
    // the search moves on to the parameter that owns the slot.
    static const char* expectedAt(int arg)
    {
        const char* names[] = {LuaParam<A>::expected()..., ""};
        for (size_t i = 0; i < sizeof...(A); ++i)
            if (offsets[i] + 1 == arg && names[i][0])
                return names[i];
        return "value";
    }
};

// ---- Errors (never called with live C++ objects in the calling frame) --------------------------

// The "Class.member" name every adapter carries as its first upvalue.
const char* luaMemberName(lua_State* L);
int luaRaiseCount(lua_State* L, int given, int minArgs, int maxArgs);
// arg is the number shown to the script and idx the stack slot holding the value. They differ by
// one in methods, where the object sits in slot 1.
int luaRaiseType(lua_State* L, int arg, const char* expected, int idx);
int luaRaiseSelf(lua_State* L, const char* expected);
int luaRaiseDestroyed(lua_State* L);
int luaRaiseNoOverload(lua_State* L, int first);
int luaRaiseReadOnly(lua_State* L);
// Raises the string on top of the stack, prefixed with the caller's position when `where`.
int luaRaiseTop(lua_State* L, bool where);

// Pushes the message of a C++ exception caught at the boundary; returns whether the caller's
// position belongs in front of it (a nested script error has its own).
bool luaPushException(lua_State* L, const std::exception& e, int selfSlots);

// The one boundary where C++ exceptions become script errors: the message is taken in the catch
// block and raised only after the block, with no C++ object of this frame left to skip. Lua's own
// errors are no C++ standard exceptions and unwind through untouched.
template <class Fn>
int luaGuard(lua_State* L, int selfSlots, Fn&& fn)
{
    // Lives outside the inner block because it is read after the entry scope has closed. That
    // block has to end before luaRaiseTop, or the scope would still be open when the error leaves
    // this frame.
    bool where = true;
    {
        LuaEntryScope entry(L);
        try {
            return fn();
        } catch (const std::exception& e) {
            where = luaPushException(L, e, selfSlots);
        }
    }
    return luaRaiseTop(L, where);
}

// ---- Calls ------------------------------------------------------------------------------------

template <class R, class Call>
int luaPushResult(lua_State* L, Call&& call)
{
    using B = std::remove_cvref_t<R>;
    // A void call leaves nothing on the stack and reports zero results.
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else if constexpr (std::is_lvalue_reference_v<R> && luaIsBoundClass<B>) {
        // A bound object returned by lvalue reference is pushed by its address, so no copy is made
        // here. The same object returned by value takes one of the branches below.
        luaPushPointer(L, &call());
        return 1;
    } else if constexpr (requires { LuaStack<B>::pushAll(L, std::declval<B>()); }) {
        // Types that offer pushAll decide how many Lua values they become and return that number.
        // The test comes before the plain push so that such a type isn't cut down to one result.
        return LuaStack<B>::pushAll(L, call());
    } else {
        LuaStack<B>::push(L, call());
        return 1;
    }
}

// Lets a free function that stands in for a method take its object either as a pointer or as a
// reference; P is that function's first parameter.
template <class Self, class P>
decltype(auto) luaSelfAs(Self* self)
{
    if constexpr (std::is_pointer_v<std::remove_cvref_t<P>>)
        return self;
    else
        return (*self);
}

// ---- Descriptions for the API record ----------------------------------------------------------

template <class P>
void luaDescribeParam(LuaApiSignature& sig, bool optional)
{
    // The script never passes the state, so it is left out of the record.
    if constexpr (!LuaParam<P>::state)
        sig.params.push_back({"", luaApiType<P>(), optional});
}

template <class R>
void luaDescribeResults(std::vector<LuaApiType>& out)
{
    using B = std::remove_cvref_t<R>;
    // A tuple gives one entry per element, a void function none, and other types one.
    if constexpr (LuaIsOf<B, std::tuple>::value)
        []<class... T>(std::vector<LuaApiType>& o, std::type_identity<std::tuple<T...>>) {
            (o.push_back(luaApiType<T>()), ...);
        }(out, std::type_identity<B>{});
    else if constexpr (!std::is_void_v<R>)
        out.push_back(luaApiType<R>());
}

// One callable bound as a method (with the object first) or as a static function.
template <class Self, auto F, bool Method>
struct LuaCall {
    using Fn = LuaFn<decltype(F)>;
    // A free function or lambda bound as a method takes the object as its own first parameter.
    // That parameter is dropped from Params, so counts and error numbers cover just what the
    // script writes in the parentheses.
    static constexpr bool selfParam = Method && !Fn::member;
    using Params = std::conditional_t<selfParam, typename LuaTail<typename Fn::Params>::Type, typename Fn::Params>;
    using Args = LuaArgs<Params>;
    // The object occupies stack index 1 in a method call, so its arguments start at 2.
    static constexpr int first = Method ? 2 : 1;

    // Used to choose an overload, so it reports a mismatch as false and raises nothing. The count
    // is tested first because check ignores missing arguments.
    static bool matches(lua_State* L, int given)
    {
        return given >= Args::required && given <= Args::count && Args::check(L, first, given) == 0;
    }

    static LuaApiSignature signature()
    {
        // An argument is marked optional when its offset reaches required. With three parameters
        // and one required, offsets 1 and 2 are optional.
        LuaApiSignature sig;
        [&]<size_t... I>(std::index_sequence<I...>) {
            (luaDescribeParam<std::tuple_element_t<I, Params>>(sig, Args::offsets[I] >= Args::required), ...);
        }(std::make_index_sequence<std::tuple_size_v<Params>>{});
        luaDescribeResults<typename Fn::Ret>(sig.results);
        return sig;
    }

    // Every parameter tests and converts in one step: a single pass over the arguments.
    static constexpr bool fast = [] {
        return []<class... P>(std::type_identity<std::tuple<P...>>) {
            return ((LuaParam<P>::state || LuaFetch<std::remove_cvref_t<P>>) && ...);
        }(std::type_identity<Params>{});
    }();
    // Converts without a separate check, so callers need to have tested only the argument count.
    // Used when fast holds.
    static int callFast(lua_State* L, Self* self)
    {
        return invokeFast(L, self, std::make_index_sequence<std::tuple_size_v<Params>>{});
    }
    template <size_t... I>
    static int invokeFast(lua_State* L, [[maybe_unused]] Self* self, std::index_sequence<I...>)
    {
        // The converted values wait here until all have succeeded, so the bound function isn't
        // entered with a partly valid set. Unlike check, this also fetches left-out optional
        // slots, so the fetch of such a type has to accept an empty slot.
        std::tuple<std::remove_cvref_t<std::tuple_element_t<I, Params>>...> values{};
        int bad = 0;
        ((bad == 0 && !fetchOne<std::tuple_element_t<I, Params>>(L, first + Args::offsets[I], std::get<I>(values))
              ? (bad = Args::offsets[I] + 1)
              : 0),
         ...);
        // bad counts from 1 without the object. In a method, bad 1 is stack index 2 + 1 - 1 = 2;
        // in a static function it is index 1.
        if (bad)
            return luaRaiseType(L, bad, Args::expectedAt(bad), first + bad - 1);
        using R = typename Fn::Ret;
        // first - 1 is the number of slots taken by the object: 1 for a method, 0 for a function.
        // Only the call and the pushing of its result run under the guard, as the arguments are
        // already converted.
        return luaGuard(L, first - 1, [&] {
            return luaPushResult<R>(L, [&]() -> decltype(auto) {
                // The member may be declared in a base of Self, so the pointer is cast to the
                // declaring class before the call.
                if constexpr (Fn::member)
                    return (static_cast<typename Fn::Class*>(self)->*F)(std::get<I>(values)...);
                else if constexpr (selfParam)
                    return F(luaSelfAs<Self, typename LuaTail<typename Fn::Params>::Head>(self), std::get<I>(values)...);
                else
                    return F(std::get<I>(values)...);
            });
        });
    }
    template <class P, class B>
    static bool fetchOne(lua_State* L, int idx, B& out)
    {
        // The state never goes through LuaStack; it is copied straight into its place in the
        // tuple.
        if constexpr (LuaParam<P>::state) {
            out = L;
            return true;
        } else {
            return LuaStack<B>::fetch(L, idx, out);
        }
    }
    // Converts and calls with no checks of its own, so the count and types must have been tested
    // by check or matches. Callers wrap it in luaGuard, which also covers exceptions thrown while
    // arguments are converted.
    static int call(lua_State* L, Self* self)
    {
        return invoke(L, self, std::make_index_sequence<std::tuple_size_v<Params>>{});
    }
    template <size_t... I>
    static int invoke(lua_State* L, [[maybe_unused]] Self* self, std::index_sequence<I...>)
    {
        using R = typename Fn::Ret;
        return luaPushResult<R>(L, [&]() -> decltype(auto) {
            if constexpr (Fn::member)
                return (static_cast<typename Fn::Class*>(self)->*F)(
                    LuaParam<std::tuple_element_t<I, Params>>::get(L, first + Args::offsets[I])...);
            else if constexpr (selfParam)
                return F(luaSelfAs<Self, typename LuaTail<typename Fn::Params>::Head>(self),
                         LuaParam<std::tuple_element_t<I, Params>>::get(L, first + Args::offsets[I])...);
            else
                return F(LuaParam<std::tuple_element_t<I, Params>>::get(L, first + Args::offsets[I])...);
        });
    }
};

// The object at index 1, or a raised error.
template <class Self>
inline Self* luaSelf(lua_State* L)
{
    // A box of a derived class is accepted through isA. A box of the right class that yields no
    // pointer is reported as destroyed, which gives a different message from a wrong object. The
    // adapters use the result without testing for null, so they rely on both raise calls not
    // returning.
    const LuaClassInfo* want = &luaClassInfo<Self>();
    LuaBox* box = luaBoxAt(L, 1);
    if (!box || !box->cls->isA(want)) {
        luaRaiseSelf(L, want->name.c_str());
        return nullptr;
    }
    Self* self = box->template as<Self>(want);
    if (!self)
        luaRaiseDestroyed(L);
    return self;
}

// Each binding gets its own instance with F fixed at compile time, so no lookup of the target
// happens during the call. The object is tested first, then the count, then the types.
template <class Self, auto F>
int luaMethod(lua_State* L)
{
    using C = LuaCall<Self, F, true>;
    Self* self = luaSelf<Self>(L);
    // The object is not counted. luaSelf has already raised if the stack was empty, so this can't
    // go below zero.
    int given = lua_gettop(L) - 1;
    if (given < C::Args::required || given > C::Args::count)
        return luaRaiseCount(L, given, C::Args::required, C::Args::count);
    // The fast route tests types while converting and never reaches the separate check below.
    if constexpr (C::fast)
        return C::callFast(L, self);
    // The check and its raise stay outside luaGuard, which is entered only once the arguments are
    // known to fit.
    if (int bad = C::Args::check(L, 2, given))
        return luaRaiseType(L, bad, C::Args::expectedAt(bad), bad + 1);
    return luaGuard(L, 1, [&] { return C::call(L, self); });
}

// The same steps as luaMethod without an object, so the argument number and the stack index are
// equal.
template <auto F>
int luaFunction(lua_State* L)
{
    using C = LuaCall<void, F, false>;
    int given = lua_gettop(L);
    if (given < C::Args::required || given > C::Args::count)
        return luaRaiseCount(L, given, C::Args::required, C::Args::count);
    if constexpr (C::fast)
        return C::callFast(L, nullptr);
    if (int bad = C::Args::check(L, 1, given))
        return luaRaiseType(L, bad, C::Args::expectedAt(bad), bad);
    return luaGuard(L, 0, [&] { return C::call(L, nullptr); });
}

// Overloads are tried in the order they were bound and the first match wins. If f(int) and f(int,
// optional) are both bound, a call with one integer takes whichever is listed first, so the order
// of registration matters.
template <class Self, auto... F>
int luaOverloadedMethod(lua_State* L)
{
    Self* self = luaSelf<Self>(L);
    int given = lua_gettop(L) - 1;
    // -1 means that no overload has run yet. Zero can't serve for that, since it is the valid
    // result count of a void overload, and a later match would then run as well.
    int results = -1;
    ((results < 0 && LuaCall<Self, F, true>::matches(L, given)
          ? (results = luaGuard(L, 1, [&] { return LuaCall<Self, F, true>::call(L, self); }))
          : 0),
     ...);
    return results >= 0 ? results : luaRaiseNoOverload(L, 2);
}

// The static counterpart of luaOverloadedMethod, with the same first-match rule and arguments from
// index 1.
template <auto... F>
int luaOverloadedFunction(lua_State* L)
{
    int given = lua_gettop(L);
    int results = -1;
    ((results < 0 && LuaCall<void, F, false>::matches(L, given)
          ? (results = luaGuard(L, 0, [&] { return LuaCall<void, F, false>::call(L, nullptr); }))
          : 0),
     ...);
    return results >= 0 ? results : luaRaiseNoOverload(L, 1);
}

// A hand-written adapter, still behind the exception boundary.
template <lua_CFunction F>
int luaRaw(lua_State* L)
{
    // No count or type is tested here, so F has to check its own arguments. It returns its result
    // count as any Lua C function does.
    return luaGuard(L, 0, [&] { return F(L); });
}

// ---- Properties -------------------------------------------------------------------------------

template <class Self, auto G>
decltype(auto) luaGet(Self* self)
{
    using GT = decltype(G);
    // A getter can be a field, a member function or a free function taking the object. A field
    // comes back as an lvalue reference, so luaPushResult pushes a field of a bound class by
    // address instead of copying it.
    if constexpr (std::is_member_object_pointer_v<GT>)
        return (self->*G);
    else if constexpr (std::is_member_function_pointer_v<GT>)
        return (self->*G)();
    else {
        using Head = typename LuaTail<typename LuaFn<GT>::Params>::Head;
        return G(luaSelfAs<Self, Head>(self));
    }
}

// Reads only the object at index 1; further arguments are ignored.
template <class Self, auto G>
int luaGetter(lua_State* L)
{
    Self* self = luaSelf<Self>(L);
    return luaGuard(L, 1, [&] {
        using R = decltype(luaGet<Self, G>(self));
        return luaPushResult<R>(L, [&]() -> decltype(auto) { return luaGet<Self, G>(self); });
    });
}

// Finds the value type a setter accepts: the type of the field, the first parameter of a member
// function, or the second parameter of a free function, whose first is the object.
template <class Self, auto S>
struct LuaSetterValue {
    using ST = decltype(S);
    // Returns a type_identity so that no value of the type has to be created; the function is
    // named only inside decltype.
    static auto pick()
    {
        if constexpr (std::is_member_object_pointer_v<ST>)
            return std::type_identity<std::remove_cvref_t<decltype(std::declval<Self&>().*S)>>{};
        else if constexpr (LuaFn<ST>::member)
            return std::type_identity<std::remove_cvref_t<std::tuple_element_t<0, typename LuaFn<ST>::Params>>>{};
        else
            return std::type_identity<std::remove_cvref_t<std::tuple_element_t<1, typename LuaFn<ST>::Params>>>{};
    }
    using Type = typename decltype(pick())::type;
};

template <class Self, auto S>
int luaSetter(lua_State* L)
{
    using V = typename LuaSetterValue<Self, S>::Type;
    Self* self = luaSelf<Self>(L);
    // The value sits at stack index 2, after the object, but is reported as argument 1. The test
    // comes before the guard, so get can rely on a fitting value.
    if (!LuaStack<V>::is(L, 2))
        return luaRaiseType(L, 1, LuaStack<V>::expected(), 2);
    return luaGuard(L, 1, [&] {
        using ST = decltype(S);
        if constexpr (std::is_member_object_pointer_v<ST>)
            self->*S = LuaStack<V>::get(L, 2);
        else if constexpr (LuaFn<ST>::member)
            (self->*S)(LuaStack<V>::get(L, 2));
        else
            S(luaSelfAs<Self, typename LuaTail<typename LuaFn<ST>::Params>::Head>(self), LuaStack<V>::get(L, 2));
        return 0;
    });
}

// Takes neither object nor arguments; the value comes from calling G.
template <auto G>
int luaStaticGetter(lua_State* L)
{
    return luaGuard(L, 0, [&] {
        using R = decltype(G());
        return luaPushResult<R>(L, [&]() -> decltype(auto) { return G(); });
    });
}

// With no object on the stack, the new value is read from index 1.
template <auto S>
int luaStaticSetter(lua_State* L)
{
    using V = std::remove_cvref_t<std::tuple_element_t<0, typename LuaFn<decltype(S)>::Params>>;
    if (!LuaStack<V>::is(L, 1))
        return luaRaiseType(L, 1, LuaStack<V>::expected(), 1);
    return luaGuard(L, 0, [&] {
        S(LuaStack<V>::get(L, 1));
        return 0;
    });
}

// Gives a constructor the shape of an ordinary function, so it can be bound like one. Arguments
// arrive by value and are moved on, which avoids a second copy of strings and containers.
template <class T, class... A>
std::shared_ptr<T> luaConstruct(A... args)
{
    return std::make_shared<T>(std::move(args)...);
}

template <class T, class Sig>
struct LuaCtor;
// Takes the constructor's parameters from a function type and ignores its result type. void(const
// std::string&, int) gives luaConstruct<T, std::string, int>, which owns its arguments.
template <class T, class R, class... A>
struct LuaCtor<T, R(A...)> {
    static constexpr auto fn = &luaConstruct<T, std::remove_cvref_t<A>...>;
};

// Appends one signature per overload in binding order and clears nothing. LuaApi::resolve empties
// the list before it runs the describer.
template <class Self, bool Method, auto... F>
void luaDescribeCalls(LuaApiMember& m)
{
    (m.overloads.push_back(LuaCall<Self, F, Method>::signature()), ...);
}

// A constructor never gives nil.
template <auto... F>
void luaDescribeConstructor(LuaApiMember& m)
{
    luaDescribeCalls<void, false, F...>(m);
    for (auto& sig : m.overloads)
        for (auto& r : sig.results)
            r.nullable = false;
}

// The getter's type is worked out in an unevaluated expression, so no object is needed. It fills
// the member's type and adds no overload.
template <class Self, auto G>
void luaDescribeGetter(LuaApiMember& m)
{
    m.type = luaApiType<decltype(luaGet<Self, G>(std::declval<Self*>()))>();
}

template <auto G>
void luaDescribeStaticGetter(LuaApiMember& m)
{
    m.type = luaApiType<decltype(G())>();
}

} // namespace detail

} // namespace nacre
