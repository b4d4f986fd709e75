// The API record made from registrations: names, types from the C++ signatures, descriptions,
// and the problems a registration with missing or wrong documentation shows.
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace nacre;

namespace {

// The values differ from the positions 0 and 1, so the check that Dark is 2 would catch a record
// of positions.
enum class Shade { Light = 1, Dark = 2 };

// Its members are chosen for their signatures: a field, a const getter, two functions to overload
// with different parameter counts, and a callback. The bodies return placeholders since the tests
// never call them.
struct Lamp {
    std::string label = "lamp";
    double watts() const { return 40; }
    std::string aim(float, float, std::optional<Shade>) { return {}; }
    std::string aimNamed(const std::string&) { return {}; }
    void onDone(std::function<void(bool)>) {}
};

struct Room {};
// Never registered with the binder, so a parameter of this type has no name that scripts could
// know.
struct Unbound {};

// A raw Lua function has no C++ signature to read types from, so its documentation has to state
// them.
int rawLen(lua_State* L)
{
    lua_pushinteger(L, 3);
    return 1;
}

// Writes one overload as text, such as "(x: string) -> string", so a whole signature is compared
// at once. An overload index out of range throws through at().
std::string signature(const LuaApiMember& m, size_t overload = 0)
{
    std::string s = "(";
    // While s holds just the opening bracket its size is 1, so the first parameter gets no comma
    // before it.
    for (auto& p : m.overloads.at(overload).params)
        s += (s.size() > 1 ? ", " : "") + p.name + (p.optional ? "?" : "") + ": " + luaApiTypeText(p.type);
    s += ")";
    for (auto& r : m.overloads.at(overload).results)
        s += " -> " + luaApiTypeText(r);
    return s;
}

// Throws when the class or member is missing, because a function returning a reference has nothing
// to give back; the test then fails with the name in the message. The reference points into api
// and is good only while api lives unchanged.
const LuaApiMember& member(const LuaApi& api, const std::string& cls, const std::string& name)
{
    const LuaApiClass* c = api.find(cls);
    if (!c)
        throw std::runtime_error("no class " + cls);
    for (auto& m : c->members)
        if (m.name == name)
            return m;
    throw std::runtime_error("no member " + cls + "." + name);
}

} // namespace

TEST(LuaApiTest, RegistrationsRecordNamesTypesAndDescriptions)
{
    LuaApi api;
    // The state fills api as classes are registered. api is declared first and so is destroyed
    // after the state that holds its address.
    LuaState state(nullptr, &api);
    LuaEnum<Shade>(state, "Shade", "How dark a lamp is.").value("Light", Shade::Light).value("Dark", Shade::Dark);
    LuaClass<Lamp>(state, "Lamp", "A lamp.")
        .constructor<Lamp()>("A new lamp.")
        .property<&Lamp::label>("label", "What the lamp is called.")
        .readonly<&Lamp::watts>("watts", "Its power.")
        .method<&Lamp::aim, &Lamp::aimNamed>("Aim", "x, y, shade", "Points the lamp.")
        .method<&Lamp::onDone>("OnDone", "done: fun(ok: boolean)", "Calls done once lit.")
        .meta<rawLen>("__len", "-> integer", "Always three.");
    LuaClass<Room>(state, "Room", "A room of lamps.")
        .staticProperty<[]() -> Lamp* { return nullptr; }>("lamp", "The lamp, if any.")
        .function<[](const std::vector<Lamp*>&, int) { return 0.0; }>("Count", "lamps, limit", "Counts lamps.")
        .unnamed();
    luaAddDelegateType(state.L(), "Room.LampDone", "Made from a function.", "fun(lamp: Lamp)");

    // Called once the registrations are done, as types refer to each other by their bound names:
    // Count in Room takes a list of Lamp.
    EXPECT_EQ(api.resolve(), std::vector<std::string>{});

    // Overloads take their names by position; a parameter only some overloads have is optional,
    // and a number type by a bound enumeration's name.
    const LuaApiMember& aim = member(api, "Lamp", "Aim");
    ASSERT_EQ(aim.overloads.size(), 2u);
    // Of the two question marks on shade, the first marks the parameter as one that may be left
    // out and the second belongs to its type, a std::optional.
    EXPECT_EQ(signature(aim, 0), "(x: number, y: number, shade?: Shade?) -> string");
    EXPECT_EQ(signature(aim, 1), "(x: string) -> string");
    EXPECT_EQ(signature(member(api, "Lamp", "OnDone")), "(done: fun(ok: boolean))");
    EXPECT_EQ(signature(member(api, "Lamp", "New")), "() -> Lamp");
    EXPECT_EQ(signature(member(api, "Lamp", "__len")), "() -> integer");
    EXPECT_EQ(signature(member(api, "Room", "Count")), "(lamps: Lamp[], limit: integer) -> number");
    // The dotted name files the delegate type under Room, as a function that takes a script
    // function and returns a Delegate.
    EXPECT_EQ(signature(member(api, "Room", "LampDone")), "(f: fun(lamp: Lamp)) -> Delegate");

    const LuaApiMember& label = member(api, "Lamp", "label");
    EXPECT_TRUE(label.writable);
    EXPECT_EQ(label.type.name, "string");
    EXPECT_FALSE(member(api, "Lamp", "watts").writable);
    const LuaApiMember& lamp = member(api, "Room", "lamp");
    EXPECT_TRUE(lamp.isStatic);
    // A pointer may be null, so its type is written with a question mark, although the same
    // pointer as a list item gave plain Lamp[] above.
    EXPECT_EQ(luaApiTypeText(lamp.type), "Lamp?");
    EXPECT_FALSE(api.find("Room")->named);
    EXPECT_EQ(api.find("Shade")->kind, LuaApiClass::Kind::Enum);
    EXPECT_EQ(member(api, "Shade", "Dark").value, 2);
    EXPECT_EQ(member(api, "", "IsNull").text.empty(), false); // the bridge's own globals are described too
}

TEST(LuaApiTest, MissingOrWrongDocumentationIsAProblemNamingTheMember)
{
    LuaApi api;
    LuaState state(nullptr, &api);
    // Each registration but Watts breaks one rule. Watts passes an empty list of names for a
    // function without parameters, which is correct. In AimAt the single string counts as the
    // description, so the name of its parameter is missing.
    LuaClass<Lamp>(state, "Lamp")
        .method<&Lamp::aim>("Aim", "x, y", "Points the lamp.")
        .method<&Lamp::aimNamed>("AimAt", "Points the lamp at a name.")
        .method<[](Lamp&, const Unbound&) {}>("Fit", "part", "Fits a part.")
        .meta<rawLen>("__len", "n", "Three.")
        .property<&Lamp::label>("label")
        .method<&Lamp::watts>("Watts", "", "The power.")
        .method<[](Lamp&, int) {}>("Dim", "end", "Dims it.");
    std::vector<std::string> problems = api.resolve();
    for (const char* expected :
         {"Lamp: no description", "Lamp.Aim: 2 parameter names for 3 parameters",
          "Lamp.AimAt: 0 parameter names for 1 parameter", "Lamp.Fit: parameter 'part' has a type without a script name",
          "Lamp.__len: parameter 'n' needs a type (\"n: type\")", "Lamp.label: no description",
          "Lamp.Dim: parameter name 'end' is not a Lua name"})
        EXPECT_NE(std::find(problems.begin(), problems.end(), expected), problems.end()) << expected;
    // The exact count shows that Watts raised no problem and that no mistake is reported twice.
    EXPECT_EQ(problems.size(), 7u);
}
