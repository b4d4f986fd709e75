// The bridge's own tools from scripts: the sampling profiler's report names the hot function and
// line, one state at a time; the script loader tells where a module would come from.
#include "LuaTestState.h"

#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaProfiler.h"

using namespace nacre;

namespace {

// Binds the engine types so that scripts find the profiler and loader tables. The profiler is
// reached through static calls and keeps its samples outside any one fixture, so they are cleared
// both before and after a test.
class BridgeToolBindingsTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        bindEngineTypes(*state);
        LuaProfiler::clear();
    }
    void TearDown() override
    {
        // Stopping needs L, so it comes before the base class tears the state down.
        LuaProfiler::stop(L);
        LuaProfiler::clear();
        LuaTestState::TearDown();
    }
};

class ScriptLoaderTest : public BridgeToolBindingsTest {
protected:
    // Offers one module as a file in a folder and another through a bundle callback, so that both
    // kinds of source can be asked for. It writes through temp, which must exist by the time this
    // is called.
    std::unique_ptr<LuaLoader> makeLoader() override
    {
        temp->write("scripts/ui/main/Login.lua", "return 1");
        auto loader = std::make_unique<LuaLoader>();
        loader->addFolder((temp->path() / "scripts").string());
        // The callback gets the asset's name inside the bundle, extension included; nullopt says
        // that the bundle has no such asset.
        loader->addBundle("lua_net", [](const std::string& asset) -> std::optional<std::string> {
            if (asset == "Client.lua.bytes")
                return std::string("return 2");
            return std::nullopt;
        });
        return loader;
    }
};

} // namespace

TEST_F(BridgeToolBindingsTest, TheReportNamesTheHottestFunctionAndLine)
{
    state->doString(R"(
        function spin(n)
          local s = 0
          for i = 1, n do s = s + (i % 7) * 0.5 end
          return s
        end
        function idle() return 0 end
    )", "@game/spin.lua");
    run("LuaProfiler.Start(1)");
    EXPECT_TRUE(eval<bool>("LuaProfiler.isRunning"));
    // Until enough CPU time has passed for a telling count, whatever the machine's load.
    for (int i = 0; i < 200 && LuaProfiler::report().samples < 100; ++i)
        run("spin(2e6) idle()");
    run("LuaProfiler.Stop()");
    EXPECT_FALSE(eval<bool>("LuaProfiler.isRunning"));
    LuaProfiler::Report r = LuaProfiler::report(3);
    // The loop above gives up after 200 rounds, so a profiler that takes no samples fails here
    // instead of hanging the test.
    ASSERT_GE(r.samples, 100u);
    ASSERT_FALSE(r.functions.empty());
    EXPECT_NE(r.functions[0].where.find("game/spin.lua"), std::string::npos) << r.functions[0].where;
    EXPECT_EQ(r.lines[0].where, "game/spin.lua:4") << "the loop's line";
    // Doubling avoids a division: with 100 samples, spin needs at least 51.
    EXPECT_GT(r.functions[0].samples * 2, r.samples) << "most samples are in spin";
    // The five counts split the samples without overlap or remainder, so a new kind of sample has
    // to be added to this sum.
    EXPECT_EQ(r.interpreted + r.compiled + r.inC + r.collecting + r.compiling, r.samples);
    std::string text = eval<std::string>("LuaProfiler.Report(3)");
    EXPECT_NE(text.find("Hottest functions"), std::string::npos);
    EXPECT_NE(text.find("game/spin.lua:4"), std::string::npos) << text;

    // Samples stop with the profiler; Clear forgets them.
    uint64_t before = LuaProfiler::report().samples;
    run("spin(1e6)");
    EXPECT_EQ(LuaProfiler::report().samples, before);
    run("LuaProfiler.Clear()");
    EXPECT_EQ(LuaProfiler::report().samples, 0u);
}

TEST_F(BridgeToolBindingsTest, OneStateIsProfiledAtATime)
{
    // A second state, started from C++ because the engine types are bound to the fixture's state
    // alone.
    LuaState other;
    ASSERT_TRUE(LuaProfiler::start(other.L()));
    EXPECT_NE(errorOf("LuaProfiler.Start()").find("another script state is being profiled"), std::string::npos);
    // This Stop comes from a state that is not being profiled, and it is ignored without a script
    // error.
    run("LuaProfiler.Stop()");
    EXPECT_TRUE(LuaProfiler::isRunning()) << "only the profiled state stops it";
    other.close();
    EXPECT_FALSE(LuaProfiler::isRunning()) << "a state that closes stops its profiler, which would sample freed memory";
    // With the other state closed, the profiler is free for this one again.
    run("LuaProfiler.Start()");
    EXPECT_TRUE(eval<bool>("LuaProfiler.isRunning"));
}

// Started or stopped from inside a coroutine, the profiler is still the state's: it used to be
// keyed by the coroutine's thread, so neither the main thread nor the state's close stopped it.
TEST_F(BridgeToolBindingsTest, ACoroutineStartsAndStopsTheProfilerOfItsState)
{
    // The wrapped function runs to its end at once, so the thread that started the profiler is
    // already finished when the main thread calls Stop.
    run("coroutine.wrap(function() LuaProfiler.Start() end)()");
    EXPECT_TRUE(LuaProfiler::isRunning());
    run("LuaProfiler.Stop()");
    EXPECT_FALSE(LuaProfiler::isRunning()) << "the main thread stops what a coroutine started";
    run("LuaProfiler.Start() coroutine.wrap(function() LuaProfiler.Stop() end)()");
    EXPECT_FALSE(LuaProfiler::isRunning()) << "a coroutine stops what the main thread started";
    run("coroutine.wrap(function() LuaProfiler.Start() end)()");
    state->close();
    EXPECT_FALSE(LuaProfiler::isRunning()) << "the state's close stops it";
}

TEST_F(ScriptLoaderTest, ScriptsAskWhereAModuleWouldComeFrom)
{
    EXPECT_EQ(eval<std::string>("ScriptLoader.SearchPaths()[1]"), (temp->path() / "scripts").string());
    EXPECT_EQ(eval<std::string>("table.concat(ScriptLoader.Bundles(), ',')"), "lua_net");
    // Dots and slashes both separate folders, and a trailing .lua is accepted.
    EXPECT_TRUE(eval<bool>("ScriptLoader.Exists('ui.main.Login') and ScriptLoader.Exists('ui/main/Login.lua')"));
    EXPECT_EQ(eval<std::string>("ScriptLoader.Where('ui/main/Login')"), (temp->path() / "scripts/ui/main/Login.lua").string());
    // The first part of the module name picks the bundle and the rest the asset: net.Client is
    // looked up as Client.lua.bytes in lua_net.
    EXPECT_EQ(eval<std::string>("ScriptLoader.Where('net.Client')"), "lua_net/Client.lua.bytes");
    // A module that is not found gives nil, not an error, and a name that climbs out with .. is
    // reported as absent.
    EXPECT_TRUE(eval<bool>("ScriptLoader.Where('net.Missing') == nil and not ScriptLoader.Exists('../etc/passwd')"));
    EXPECT_EQ(eval<int>("require('net.Client')"), 2) << "what Where names is what require loads";
}
