/*
 * Starts LuaClient with small Main.lua scripts and checks what the scripts see from start to
 * close. Starting runs the entry script, takes a reference to OnLevelWasLoaded and then calls
 * Main; after that, frames drive UpdateBeat, and focus, pause, scene load and quit notifications
 * reach global functions of the script. Scripts report through Probe.Note, and joined() gives
 * these notes back in order, separated by commas. A failed start leaves the client uninited. Tests
 * that start more than once destroy `boot` in between.
 */
#include "engine/core/Application.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/platform/InputReplay.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/ContentPacker.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/LuaClient.h"
#include "shell/script/ShellBindings.h"
#include "support/ShellScriptFixture.h"

#include <filesystem>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

class LuaClientTest : public test::ShellScriptFixture {
protected:
    void moreProbe(LuaClass<Probe>& probe) override
    {
        // Lets a script raise a focus change from inside Main, while the start is still going on.
        probe.function<[](bool focus) { Application::raiseFocus(focus); }>("RaiseFocus");
    }

    void script(const std::string& rel, const std::string& text) { temp->write("data/Android/Lua/" + rel, text); }

    LuaClient* start(const std::string& mainLua)
    {
        // The host object has to outlive scene loads, or the client would be gone when
        // OnLevelWasLoaded is due.
        return startScripts(mainLua, [](SceneObject* o) { o->dontDestroyOnLoad(); });
    }
};

} // namespace

TEST_F(LuaClientTest, StartsTheScriptsAndKeepsTheirTicksRunning)
{
    LuaClient* client = start(R"(
        Probe.Note('loaded')
        function Main()
          Probe.Note('main')
          UpdateBeat:Add(function() ticks = (ticks or 0) + 1 end)
        end)");
    // The body of the script runs before Main, and both are done when start() returns.
    EXPECT_EQ(joined(), "loaded,main");
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "callMain "));
    EXPECT_EQ(LuaClient::Instance(), client);
    EXPECT_TRUE(client->isInited());
    ASSERT_NE(LuaClient::GetMainState(), nullptr);
    ASSERT_NE(client->GetLooper(), nullptr);
    frames(3);
    lua_State* L = LuaClient::GetMainState()->L();
    lua_getglobal(L, "ticks");
    // `ticks` is nil until the first tick and counts one per frame, so 3 frames give 3 and the
    // start itself adds none.
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_pop(L, 1);
    // The engine's and the shell's classes are there.
    client->CallLuaFunc("Probe.Note", "x");
    // A class that is not bound reads as nil, which makes the assert raise and doString throw.
    EXPECT_NO_THROW(LuaClient::GetMainState()->doString("assert(SceneObject and Node and Time and LuaConst and AssetPath)"));
}

TEST_F(LuaClientTest, FocusAndPauseReachTheScriptsOncePerNotification)
{
    start(R"(
        function Main() end
        function OnApplicationForeground() Probe.Note('foreground') end
        function OnApplicationBackground() Probe.Note('background') end)");
    // One trip to the background brings both a lost focus and a pause: two calls.
    Application::raiseFocus(false);
    Application::raisePause(true);
    EXPECT_EQ(joined(), "background,background");
    notes().clear();
    Application::raisePause(false);
    Application::raiseFocus(true);
    // The way back brings one call for two notifications. Focus gained is enough for it, as
    // CallsByNameLookTheFunctionUpEveryTime shows by raising it alone.
    EXPECT_EQ(joined(), "foreground");
    for (const char* line : {"OnApplicationFocus False", "OnApplicationPause True", "OnApplicationPause False",
                             "OnApplicationFocus True"})
        EXPECT_TRUE(log->containsAt(LogLevel::Info, line)) << line;
}

// A headless run could not raise focus loss, pauses, the back key, scene loads or quitting; an
// input script now does, at game times, so a game's own CI sees what its scripts do then.
TEST_F(LuaClientTest, AnInputScriptRaisesTheApplicationEventsAtTheirGameTimes)
{
    start(R"(
        local function at(what) Probe.Note(what .. '@' .. string.format('%.1f', Time.time)) end
        function Main()
          UpdateBeat:Add(function() if Input.GetKeyDown(KeyCode.Back) then at('back') end end)
        end
        function OnApplicationForeground() at('foreground') end
        function OnApplicationBackground() at('background') end
        function OnLevelWasLoaded(index) at('level ' .. index) end
        function OnApplicationQuit() at('quit') end)");
    temp->write("level.json", R"({"objects": [{"name": "Level"}]})");
    Application::setApplicationPath(temp->str());
    InputReplay replay;
    std::string error;
    ASSERT_TRUE(replay.parse("1 focus lost\n1 pause\n2 resume\n2 focus gained\n2.5 back\n3 scene level.json 2\n"
                             "4 quit\n",
                             "life.txt", &error))
        << error;
    int hook = Player::addHook(FramePhase::Poll, [&] { replay.update(); });
    // The condition never holds, so the run goes on until the quit at 4 or the limit of 600.
    player->runUntil([] { return false; }, 600);
    // The hook holds a reference to the local `replay`, so it must go before `replay` does.
    Player::removeHook(hook);
    EXPECT_EQ(joined(), "background@1.0,background@1.0,foreground@2.0,back@2.5,level 2@3.0,quit@4.0");
}

TEST_F(LuaClientTest, FocusChangesDuringMainDoNotReachTheScripts)
{
    start(R"(
        function OnApplicationBackground() Probe.Note('background') end
        function Main() Probe.RaiseFocus(false) Probe.Note('main done') end)");
    EXPECT_EQ(joined(), "main done");
    Application::raiseFocus(true);
    Application::raiseFocus(false);
    // Focus gained leaves no note because this script has no OnApplicationForeground; the one
    // background is the loss raised after Main.
    EXPECT_EQ(joined(), "main done,background");
}

TEST_F(LuaClientTest, AMissingMainOrABrokenEntryScriptStopsTheStart)
{
    LuaClient* client = start("function NotMain() end");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Lua function Main not exists"));
    EXPECT_FALSE(client->isInited());
    World::get().destroyImmediate(boot);

    // Clearing the log keeps a message of the previous start from satisfying the checks of the
    // next one.
    log->clear();
    client = start("Probe.Note('before')\nlocal x = nil + 1");
    EXPECT_FALSE(client->isInited());
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "the entry script Main.lua failed: Main.lua:2:"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "stack traceback:"));
    World::get().destroyImmediate(boot);

    log->clear();
    client = start("function Main() error('main broke') end");
    EXPECT_FALSE(client->isInited());
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Main failed: Main.lua:1: main broke"));
    World::get().destroyImmediate(boot);

    // A syntax error is a failed start too, which the desktop player ends the run on (status 2);
    // a later start that succeeds clears it.
    start("function Main() print(\"a\" (\"b\") end");
    // A string literal cannot be called without parentheses around it, so after "a" the parser
    // wants ')' and finds '('.
    EXPECT_NE(LuaClient::startFailure().find("')' expected near '('"), std::string::npos) << LuaClient::startFailure();
    World::get().destroyImmediate(boot);
    start("function Main() end");
    EXPECT_EQ(LuaClient::startFailure(), "");
}

TEST_F(LuaClientTest, QuitReachesTheScriptsOnceAndClosesTheRuntime)
{
    LuaClient* client = start("function Main() end\nfunction OnApplicationQuit() Probe.Note('quit') end");
    Handle<LuaLooper> looper = client->GetLooper();
    Application::quit();
    player->runFrame(); // the frame that sends the quit notification
    EXPECT_EQ(joined(), "quit");
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "OnApplicationQuit "));
    EXPECT_EQ(LuaClient::Instance(), nullptr);
    EXPECT_EQ(LuaClient::GetMainState(), nullptr);
    // The runtime is closed but the component still exists, so `client` can be asked until `boot`
    // is destroyed in the next step.
    EXPECT_FALSE(client->isInited());
    World::get().destroyImmediate(boot);
    // Destroying the host after the quit does not call OnApplicationQuit again.
    EXPECT_EQ(joined(), "quit");
    EXPECT_FALSE(looper);
    // Calls by name without a host are lost, and say so.
    EXPECT_FALSE(LuaClient::Call("OnExternalMessage", "{}"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to call Lua function OnExternalMessage: no script runtime"));
}

TEST_F(LuaClientTest, SceneLoadsCallTheFunctionTakenAtStart)
{
    temp->write("scene.json", R"({"objects": [{"name": "Level"}]})");
    start("function Main() end\nfunction OnLevelWasLoaded(i) Probe.Note('level ' .. i) end");
    // The number given here, 3, is passed on to the script, and the call has been made when
    // loadSceneNow returns.
    ASSERT_TRUE(SceneManager::loadSceneNow((temp->path() / "scene.json").string(), 3));
    EXPECT_EQ(joined(), "level 3");
    World::get().destroyImmediate(boot);

    // Defined only later, by Main: the reference was taken before, so scene loads call nothing.
    notes().clear();
    start("function Main() function OnLevelWasLoaded(i) Probe.Note('late ' .. i) end end");
    ASSERT_TRUE(SceneManager::loadSceneNow((temp->path() / "scene.json").string(), 4));
    EXPECT_EQ(joined(), "");
}

// Calls by name see a function that was replaced after the start, unlike scene loads, which keep
// the reference taken once.
TEST_F(LuaClientTest, CallsByNameLookTheFunctionUpEveryTime)
{
    LuaClient* client = start(R"(
        function Main() end
        function OnExternalMessage(m) Probe.Note('first ' .. m) end
        function Replace() function OnExternalMessage(m) Probe.Note('second ' .. m) end end
        function Fail() error('handler failed') end)");
    client->CallLuaFunc("OnExternalMessage", "a");
    client->CallLuaFunc("Replace");
    EXPECT_TRUE(LuaClient::Call("OnExternalMessage", "b"));
    EXPECT_EQ(joined(), "first a,second b");
    // A missing function gives a warning and no exception, even when arguments are passed.
    client->CallLuaFunc("Nope", 1, 2);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Lua function Nope not exists"));
    // A script error reaches the caller, with the traceback.
    try {
        client->CallLuaFunc("Fail");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("Main.lua:5: handler failed"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("stack traceback:"), std::string::npos);
    }
    // In an engine notification the engine logs it and the game goes on.
    LuaClient::GetMainState()->doString("function OnApplicationForeground() error('focus failed') end");
    Application::raiseFocus(true);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "focus failed"));
    frames(1);
}

TEST_F(LuaClientTest, ReadsScriptsFromScriptBundles)
{
    temp->write("src/lua/Main.lua", "function Main() Probe.Note(require('ui/main/Login').name) end");
    temp->write("src/lua/ui/main/Login.lua", "return {name = 'login from lua_ui_main'}");
    PackOptions o;
    o.source = (temp->path() / "src").string();
    o.output = Application::packagedContentPath();
    ContentPacker::pack(o);
    // zip() returns a reference to the setting. It is set before the component is added, because
    // the scripts have already run when addComponent returns.
    LuaConst::zip() = true;
    boot = SceneObject::create("Boot");
    LuaClient* client = boot->addComponent<LuaClient>();
    EXPECT_TRUE(client->isInited());
    EXPECT_EQ(joined(), "login from lua_ui_main");
}

TEST_F(LuaClientTest, WithAReportFileTheScriptsAreProfiledFromTheirStartAndTheReportWrittenAtClose)
{
    const std::string report = (temp->path() / "profile.txt").string();
    LuaProfiler::setReportFile(report);
    LuaProfiler::clear();
    start(R"(
        local function busy()
          local s = 0
          for i = 1, 4e6 do s = s + i % 3 end
          return s
        end
        function Main()
          local t = os.clock()
          while os.clock() - t < 0.15 do busy() end
          LuaProfiler.Stop() -- a script stopping it early does not keep the report from being written
        end
    )");
    EXPECT_FALSE(LuaProfiler::isRunning());
    // Closing the runtime writes the report, so the file is read only after this.
    World::get().destroyImmediate(boot);
    // The report file is a static setting and would otherwise stay on for later starts.
    LuaProfiler::setReportFile("");
    std::string text = temp->read("profile.txt");
    EXPECT_NE(text.find("Hottest lines"), std::string::npos) << text;
    EXPECT_NE(text.find("Main.lua:4"), std::string::npos) << "the busy loop's line: " << text;
    EXPECT_TRUE(log->contains("Lua profile written to '" + report + "'"));
}

TEST_F(LuaClientTest, TheDebuggerSwitchSaysNoDebuggerIsAvailableAndTheScriptsStillStart)
{
    // The switch is set before start() and only adds a warning; Main runs as usual.
    LuaConst::openLuaDebugger() = true;
    start("function Main() Probe.Note('main') end");
    EXPECT_EQ(joined(), "main");
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "The remote script debugger is not available in this build"));
}
