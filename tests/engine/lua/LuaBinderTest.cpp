/*
 * Exercises the C++ to Lua binder with small classes made for the purpose. The fixture binds them
 * anew to each test's script state, and the tests then call them from Lua to check argument
 * conversion, overload choice, error messages, inheritance, object handles and delegates. Counter
 * keeps state between calls, Echo mostly hands converted values straight back, and Receiver stores
 * a script function and calls it from C++. Errors are compared as text, so the wording of the
 * binder's messages is part of what is tested.
 */
#include "LuaTestState.h"

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"

#include <stdexcept>

using namespace nacre;

namespace {

enum class Mode { Off = 0, On = 1, Auto = 2 };

// Counts the Guard objects alive at the moment; anything but 0 after a call means that a
// destructor was skipped.
int g_liveGuards = 0;
struct Guard {
    Guard() { ++g_liveGuards; }
    ~Guard() { --g_liveGuards; }
};

// A plain class as the shell's own classes are: constructed by scripts, methods, properties.
class Counter {
public:
    Counter() = default;
    explicit Counter(std::string name) : m_name(std::move(name)) {}
    // Returns the running total and not the sum of its arguments, so results depend on earlier
    // calls on the same object.
    double add(double a, double b)
    {
        m_total += a + b;
        return m_total;
    }
    const std::string& name() const { return m_name; }
    void setName(const std::string& n) { m_name = n; }
    // A public field that is bound as read-only: scripts change it through Bump alone.
    int calls = 0;
    // Three signatures for one script name: the first two differ in the type of their argument,
    // pickTwo in the number. Each returns its own signature, so a test can see which was chosen.
    std::string pick(int) { return "int"; }
    std::string pick(const std::string&) { return "string"; }
    std::string pickTwo(int, bool) { return "int,bool"; }
    void fail()
    {
        // Lua may raise its errors with a jump that skips C++ destructors, so the binder has to
        // catch the exception and let the stack unwind first.
        Guard g; // must be destroyed before the script error is raised
        throw std::runtime_error("the counter broke");
    }
    Mode mode = Mode::Auto;
    // Static and so shared by the tests in this process; a test that changes one of these two has
    // to allow for that or put the value back.
    static inline int s_made = 0;
    static inline std::string s_label = "start";

private:
    std::string m_name = "none";
    double m_total = 0;
};

// Adds a single method, so whatever else a script can do with it must come through the Counter
// binding.
class SpecialCounter : public Counter {
public:
    int special() const { return 7; }
};

// Static functions that each take or return one kind of value, so a failed comparison points at a
// single conversion.
struct Echo {
    static std::string bytes(const std::string& s) { return s; }
    static LuaByteArray array(const std::string& s) { return LuaByteArray(s.begin(), s.end()); }
    static size_t arrayLength(const LuaByteArray& a) { return a.size(); }
    static Vector2 twice2(Vector2 v) { return v * 2; }
    static Vector3 twice3(Vector3 v) { return v * 2; }
    static Color half(Color c) { return {c.r / 2, c.g / 2, c.b / 2, c.a / 2}; }
    static std::vector<int> reversed(std::vector<int> v) { return {v.rbegin(), v.rend()}; }
    // An argument that is left out arrives as an empty optional and gives -1.
    static int orDefault(std::optional<int> v) { return v.value_or(-1); }
    // A tuple becomes several Lua results, not a table.
    static std::tuple<int, std::string> pair() { return {1, "two"}; }
    static int modeValue(Mode m) { return int(m); }
    static float asFloat(float f) { return f; }
    static int asInt(int i) { return i; }
};


struct Receiver {
    std::function<void(Vector2)> onMove;
    void setOnMove(std::function<void(Vector2)> f) { onMove = std::move(f); }
    void move(Vector2 v)
    {
        // An onMove set to nil leaves an empty function, and calling an empty std::function would
        // throw.
        if (onMove)
            onMove(v);
    }
    // Hands a C++ function to scripts, the opposite direction to onMove.
    std::function<int(int)> doubler() const
    {
        return [](int x) { return 2 * x; };
    }
};

class LuaBinderTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        // The casts are needed because &Counter::pick alone names two functions. Under Pick the
        // binder gets three candidates and chooses among them at each call.
        LuaClass<Counter>(*state, "Counter")
            .constructor<Counter(), Counter(std::string)>()
            .method<&Counter::add>("Add")
            .method<static_cast<std::string (Counter::*)(int)>(&Counter::pick),
                    static_cast<std::string (Counter::*)(const std::string&)>(&Counter::pick), &Counter::pickTwo>("Pick")
            .method<&Counter::fail>("Fail")
            .method<[](Counter& c, int n) { return c.calls += n; }>("Bump")
            .property<&Counter::name, &Counter::setName>("name")
            .property<&Counter::mode>("mode")
            .readonly<&Counter::calls>("calls")
            .function<[] { return ++Counter::s_made; }>("Made")
            .staticProperty<[] { return Counter::s_label; }, [](const std::string& s) { Counter::s_label = s; }>("label")
            .staticProperty<[] { return 42; }>("answer");
        // The second template argument names the base, whose members the derived class then offers
        // as well. The dot in the name puts the class in a table called util.
        LuaClass<SpecialCounter, Counter>(*state, "util.SpecialCounter")
            .constructor<SpecialCounter()>()
            .method<&SpecialCounter::special>("Special");
        LuaClass<Echo>(*state, "Echo")
            .function<&Echo::bytes>("Bytes")
            .function<&Echo::array>("Array")
            .function<&Echo::arrayLength>("ArrayLength")
            .function<&Echo::twice2>("Twice2")
            .function<&Echo::twice3>("Twice3")
            .function<&Echo::half>("Half")
            .function<&Echo::reversed>("Reversed")
            .function<&Echo::orDefault>("OrDefault")
            .function<&Echo::pair>("Pair")
            .function<&Echo::modeValue>("ModeValue")
            .function<&Echo::asFloat>("AsFloat")
            .function<&Echo::asInt>("AsInt");
        LuaEnum<Mode>(*state, "Mode").value("Off", Mode::Off).value("On", Mode::On).value("Auto", Mode::Auto);
        LuaClass<SceneObject>(*state, "SceneObject")
            .function<[](const std::string& name) { return SceneObject::create(name); }>("New")
            .property<&SceneObject::name, &SceneObject::setName>("name")
            .method<&SceneObject::setActive>("SetActive");
        // Two modules deep, and Outer.Tool below shares the outermost table, so binding one must
        // not replace the other.
        LuaClass<Receiver>(*state, "Outer.GridSimulation.Receiver")
            .constructor<Receiver()>()
            .property<&Receiver::onMove, &Receiver::setOnMove>("onMove")
            .method<&Receiver::move>("Move")
            .method<&Receiver::doubler>("Doubler");
        // Makes MoveDelegate a callable inside the Receiver table, for scripts that wrap a
        // function in a delegate type before assigning it.
        luaAddDelegateType(L, "Outer.GridSimulation.Receiver.MoveDelegate");
        // Bound with a method and no properties, the case in which a missing member has to be
        // reported without any property to search.
        struct Tool {
            int use() { return 1; }
        };
        LuaClass<Tool>(*state, "Outer.Tool").constructor<Tool()>().method<&Tool::use>("Use");
    }
};

} // namespace

TEST_F(LuaBinderTest, CallsConvertArgumentsAndResults)
{
    run("c = Counter.New('a')");
    // Lua evaluates from left to right on one object: the total is 3 after the first call and 10
    // after the second.
    EXPECT_EQ(eval<double>("c:Add(1, 2) + c:Add(3, 4)"), 3 + 10);
    EXPECT_EQ(eval<std::string>("c.name"), "a");
    run("c.name = 'b'");
    EXPECT_EQ(eval<std::string>("c.name"), "b");
    // Bump returns the new count, first 2 and then 5, which leaves calls at 5.
    EXPECT_EQ(eval<int>("c:Bump(2) + c:Bump(3)"), 2 + 5);
    EXPECT_EQ(eval<int>("c.calls"), 5);
    EXPECT_EQ(eval<std::string>("Counter.New().name"), "none");
    // Gives 1 and then 2, as this is the one place that calls Made.
    EXPECT_EQ(eval<int>("Counter.Made() + Counter.Made()"), 3);
    // Enumerations cross as numbers.
    EXPECT_EQ(eval<int>("c.mode"), 2);
    run("c.mode = Mode.On");
    EXPECT_EQ(eval<int>("Echo.ModeValue(c.mode)"), 1);
    // A number where an integer is expected is truncated toward zero and saturated.
    EXPECT_EQ(eval<int>("Echo.AsInt(2.9)"), 2);
    EXPECT_EQ(eval<int>("Echo.AsInt(-2.9)"), -2);
    // 1e12 does not fit in an int, so it becomes the largest one.
    EXPECT_EQ(eval<int>("Echo.AsInt(1e12)"), 2147483647);
    EXPECT_FLOAT_EQ(eval<float>("Echo.AsFloat(0.25)"), 0.25f);
}

TEST_F(LuaBinderTest, ValuesCrossTheBoundaryUnchanged)
{
    // Byte strings keep their zero bytes; byte arrays arrive as the bridge's array object.
    EXPECT_EQ(eval<std::string>("Echo.Bytes('a\\0b\\0')"), std::string("a\0b\0", 4));
    EXPECT_EQ(eval<std::string>("type(Echo.Array('hi'))"), "userdata");
    EXPECT_EQ(eval<int>("Echo.Array('a\\0c').Length"), 3);
    EXPECT_EQ(eval<int>("#Echo.Array('abcd')"), 4);
    // Byte arrays count from zero, unlike Lua tables: index 1 of 'az' is the second byte, and
    // index 2 is past the end and gives nil.
    EXPECT_EQ(eval<int>("Echo.Array('az')[1]"), 'z');
    EXPECT_TRUE(eval<bool>("Echo.Array('az')[2] == nil"));
    EXPECT_EQ(eval<std::string>("Echo.Array('x\\0y'):ToString()"), std::string("x\0y", 3));
    EXPECT_EQ(eval<int>("Echo.ArrayLength(Echo.Array('abc'))"), 3);
    // A byte array parameter also takes a Lua string or a table of numbers.
    EXPECT_EQ(eval<int>("Echo.ArrayLength('abcde')"), 5);
    EXPECT_EQ(eval<int>("Echo.ArrayLength({1, 2})"), 2);
    // The value types come back as the bridge library's values, with their methods.
    EXPECT_EQ(eval<std::string>("tostring(Echo.Twice2(Vector2(1, 2)))"), "(2, 4)");
    // Doubling gives (2, 4, 6), whose squares are the 4, 16 and 36 under the root.
    EXPECT_EQ(eval<double>("Echo.Twice3(Vector3.New(1, 2, 3)):Magnitude()"), std::sqrt(4.0 + 16 + 36));
    // A plain table with x and y passes as a Vector2, and the result is still a library value that
    // can be compared.
    EXPECT_TRUE(eval<bool>("Echo.Twice2({x = 1, y = 1}) == Vector2.one * 2"));
    EXPECT_TRUE(eval<bool>("Echo.Half(Color.white) == Color(0.5, 0.5, 0.5, 0.5)"));
    EXPECT_EQ(eval<std::string>("table.concat(Echo.Reversed({1, 2, 3}), ',')"), "3,2,1");
    // The first call passes nothing and gets -1, the second gets its 5 back.
    EXPECT_EQ(eval<int>("Echo.OrDefault() + Echo.OrDefault(5)"), -1 + 5);
    EXPECT_EQ(eval<std::string>("(function() local a, b = Echo.Pair() return a .. b end)()"), "1two");
}

TEST_F(LuaBinderTest, OverloadsAreChosenByCountAndTypes)
{
    run("c = Counter.New()");
    // One number and one string have the same argument count, so the type decides between these
    // two; the call with two arguments can only match pickTwo.
    EXPECT_EQ(eval<std::string>("c:Pick(1)"), "int");
    EXPECT_EQ(eval<std::string>("c:Pick('x')"), "string");
    EXPECT_EQ(eval<std::string>("c:Pick(1, true)"), "int,bool");
    EXPECT_EQ(eval<std::string>("Counter.New('n').name"), "n");
}

TEST_F(LuaBinderTest, MisuseRaisesAScriptErrorNamingTheMember)
{
    run("c = Counter.New()");
    // Pairs of a script and a part of its expected message. In c.Add(1, 2) the dot makes 1 the
    // object, which is why the message suggests a colon. Pick(1, 2) has the right count for
    // pickTwo, but its second argument is no boolean.
    const std::pair<const char*, const char*> cases[] = {
        {"c:Add(1)", "Counter.Add: expected 2 arguments, got 1"},
        {"c:Add(1, 2, 3)", "Counter.Add: expected 2 arguments, got 3"},
        {"c:Add(1, 'x')", "Counter.Add: bad argument #2 (number expected, got string)"},
        {"c.Add(1, 2)", "Counter.Add: called on number, Counter expected (call it with ':')"},
        {"Counter.Add(Echo, 1, 2)", "Counter.Add: called on table"},
        {"c:Pick(true)", "Counter.Pick: no overload takes (boolean)"},
        {"c:Pick(1, 2)", "Counter.Pick: no overload takes (number, number)"},
        {"Echo.ArrayLength(SceneObject.New('g'))", "Echo.ArrayLength: bad argument #1 (ByteArray expected, got SceneObject)"},
        {"Echo.Reversed({1, 'x'})", "Echo.Reversed: bad argument #1 (item 2: number expected)"},
        {"c.calls = 3", "Counter.calls is read-only"},
        {"c.name = {}", "Counter.name: bad argument #1 (string expected, got table)"},
        {"c.nope = 1", "'nope' is not a member of Counter"},
        {"local x = c.nope", "'nope' is not a member of Counter"},
        {"Outer.Tool.New():Nope()", "'Nope' is not a member of Outer.Tool"}, // a class without properties
        {"Counter.answer = 1", "Counter.answer is read-only"},
        {"c:Fail()", "Counter.Fail: the counter broke"},
    };
    for (auto [code, message] : cases) {
        SCOPED_TRACE(code);
        // The whole message is printed on failure, and SCOPED_TRACE adds the script that produced
        // it.
        std::string error = errorOf(code);
        EXPECT_NE(error.find(message), std::string::npos) << error;
        // The position is that of the calling script.
        EXPECT_EQ(error.rfind("test:1:", 0), 0u) << error;
    }
}

TEST_F(LuaBinderTest, ACppExceptionUnwindsCleanlyAndTheScriptGoesOn)
{
    run("c = Counter.New()");
    // pcall returns false and the message; select(2, ...) drops the false.
    EXPECT_EQ(eval<std::string>("select(2, pcall(function() c:Fail() end))"), "test:1: Counter.Fail: the counter broke");
    // The Guard inside fail was destroyed although the call ended in a Lua error.
    EXPECT_EQ(g_liveGuards, 0);
    // The total is 2 because fail throws before it changes anything in the counter.
    EXPECT_EQ(eval<double>("c:Add(1, 1)"), 2); // the state is fine afterwards
}

TEST_F(LuaBinderTest, StaticPropertiesAndModules)
{
    EXPECT_EQ(eval<std::string>("Counter.label"), "start");
    run("Counter.label = 'set'");
    EXPECT_EQ(Counter::s_label, "set");
    // Put back by hand, since the static outlives this test and the check at the top expects
    // "start".
    Counter::s_label = "start";
    EXPECT_EQ(eval<int>("Counter.answer"), 42);
    // Scripts may still add their own fields to a class table.
    run("function Counter.Helper() return 3 end");
    EXPECT_EQ(eval<int>("Counter.Helper()"), 3);
    // Classes inside modules, nested as deep as their names say.
    EXPECT_EQ(eval<int>("util.SpecialCounter.New():Special()"), 7);
    EXPECT_EQ(eval<std::string>("type(Outer.GridSimulation.Receiver.New)"), "function");
}

TEST_F(LuaBinderTest, DerivedClassesOfferTheirBasesMembers)
{
    run("s = util.SpecialCounter.New()");
    EXPECT_EQ(eval<double>("s:Add(2, 3)"), 5);
    EXPECT_EQ(eval<std::string>("s.name"), "none");
    // A base member added after the derived class was bound reaches it as well.
    LuaClass<Counter>(*state, "Counter").method<[](const Counter&) { return 1; }>("Late");
    // Binding Counter a second time extended the existing class: s was created before Late was
    // added, and it still finds both Late and its older members.
    EXPECT_EQ(eval<int>("s:Late()"), 1);
    // A derived object is accepted where the base is expected, not the other way round.
    EXPECT_NE(errorOf("util.SpecialCounter.Special(Counter.New())").find("Counter expected"), std::string::npos);
}

TEST_F(LuaBinderTest, EngineObjectsAreWeakHandles)
{
    // The object belongs to the world, not to Lua. Scripts hold a handle that can outlast it,
    // which the rest of this test relies on.
    SceneObject* o = SceneObject::create("Panel");
    LuaStack<SceneObject*>::push(L, o);
    lua_setglobal(L, "a");
    LuaStack<SceneObject*>::push(L, o);
    lua_setglobal(L, "b");
    EXPECT_TRUE(eval<bool>("rawequal(a, b)")); // one userdata per object while scripts hold it
    EXPECT_TRUE(eval<bool>("a == b"));
    EXPECT_TRUE(eval<bool>("a ~= SceneObject.New('Other')"));
    EXPECT_EQ(eval<std::string>("tostring(a)"), "Panel (SceneObject)");
    EXPECT_FALSE(eval<bool>("IsNull(a)"));
    // Only nil and handles of destroyed objects count as null; zero and an empty table are
    // ordinary values.
    EXPECT_TRUE(eval<bool>("IsNull(nil) and not IsNull(0) and not IsNull({})"));

    // Destroyed at once and from C++, while the globals a and b still hold the handle. Their later
    // use has to be recognised from the handle alone, as the object's memory may be gone.
    World::get().destroyImmediate(o);
    EXPECT_TRUE(eval<bool>("IsNull(a)"));
    EXPECT_EQ(eval<std::string>("tostring(a)"), "null");
    EXPECT_NE(errorOf("a:SetActive(false)").find("SceneObject.SetActive: cannot use object after it has been destroyed"),
              std::string::npos);
    EXPECT_NE(errorOf("local n = a.name").find("SceneObject.name: cannot use object after it has been destroyed"),
              std::string::npos);
    // Both stand for no object now, like nil: two destroyed handles compare equal.
    SceneObject* p = SceneObject::create("P");
    LuaStack<SceneObject*>::push(L, p);
    lua_setglobal(L, "c");
    World::get().destroyImmediate(p);
    // a and c were handles to different objects, so this equality comes from both being dead and
    // not from their identity.
    EXPECT_TRUE(eval<bool>("a == c"));
}

TEST_F(LuaBinderTest, DelegatesFromPlainFunctionsAndFromTheirConstructor)
{
    run("r = Outer.GridSimulation.Receiver.New()\n"
        "moved = {}\n"
        "r.onMove = function(v) moved[#moved + 1] = v.x + v.y end\n"
        "r:Move(Vector2(1, 2))\n"
        "r.onMove = Outer.GridSimulation.Receiver.MoveDelegate(function(v) moved[#moved + 1] = v.x * 10 end)\n"
        "r:Move(Vector2(1, 2))");
    // The plain function adds 1 and 2; the wrapped one replaces it and gives 1 * 10. Each
    // assignment leaves a single receiver, so each move adds one entry.
    EXPECT_EQ(eval<std::string>("table.concat(moved, ',')"), "3,10");
    // A delegate from a script goes back as the same function; one from C++ becomes callable.
    run("f = function() end; r.onMove = f");
    // rawequal skips any equality metamethod, so the script gets back its very function and not a
    // wrapper around it.
    EXPECT_TRUE(eval<bool>("rawequal(r.onMove, f)"));
    EXPECT_EQ(eval<int>("r:Doubler()(21)"), 42);
    // A C++ function called from Lua checks its arguments as bound methods do.
    EXPECT_NE(errorOf("r:Doubler()('x')").find("bad argument #1 (number expected, got string)"), std::string::npos);
    // A script error inside the delegate reaches the script that made the C++ call.
    run("r.onMove = function() error('drag failed') end");
    // The error crosses from Lua into Receiver::move and back out to Lua, so it has to pass
    // through the C++ frames in between without being lost.
    EXPECT_NE(errorOf("r:Move(Vector2(0, 0))").find("drag failed"), std::string::npos);
    run("r.onMove = nil");
    // Assigning nil empties the std::function, and an empty one reads back as nil.
    EXPECT_TRUE(eval<bool>("r.onMove == nil"));
}
