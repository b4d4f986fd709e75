// What scripts see of the shell, checked in one place against the running script host: every class
// with its members and their access, the delegate constructors, and what must stay out of reach.
#include "support/ShellScriptFixture.h"

#include "engine/core/Component.h"
#include "engine/core/Files.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaApiWriter.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "shell/assets/AssetManager.h"
#include "shell/audio/AudioManager.h"
#include "shell/net/NetworkManager.h"
#include "shell/pools/ObjectPoolManager.h"
#include "shell/script/ScriptApi.h"
#include "shell/services/CsjAdManager.h"
#include "shell/services/ExternalInterface.h"
#include "shell/services/HttpUtil.h"
#include "shell/ui/GridController.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"
#include "shell/ui/UILuaBehaviour.h"
#include "shell/ui/UIManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

using namespace nacre;

namespace {

// One object of each component class, for the scripts to inspect.
std::map<std::string, Handle<Component>>& subjects()
{
    static std::map<std::string, Handle<Component>> s;
    return s;
}

const char kReach[] = R"lua(
function reach(path)
  local t = _G
  for part in string.gmatch(path, "[^.]+") do
    if type(t) ~= "table" then return nil end
    t = rawget(t, part)
  end
  return t
end
)lua";

class ScriptInterfaceTest : public test::ShellScriptFixture {
protected:
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        subjects().clear();
        m_objects = addShellBinding([](LuaState& state) {
            struct Subjects {};
            LuaClass<Subjects>(state, "Subjects").function<[](const std::string& name) -> Component* {
                auto it = subjects().find(name);
                return it == subjects().end() ? nullptr : it->second.get();
            }>("Get");
        });
    }
    void TearDown() override
    {
        removeShellBinding(m_objects);
        subjects().clear();
        HttpUtil::setInstance(nullptr);
        ShellScriptFixture::TearDown();
    }

    template <class T>
    T* subject(const std::string& scriptName)
    {
        T* c = SceneObject::create(scriptName)->addComponent<T>();
        subjects()[scriptName] = c;
        return c;
    }

    void startWithSubjects()
    {
        startScripts("function Main() end", [this](SceneObject*) {
            SceneObject* canvas = SceneObject::create("Canvas");
            canvas->addComponent<Canvas>();
            canvas->addComponent<CanvasScaler>();
            subject<AssetManager>("AssetManager");
            subject<AudioManager>("AudioManager");
            subject<CsjAdManager>("CsjAdManager");
            subject<ExternalInterface>("ExternalInterface");
            subject<HttpUtil>("HttpUtil");
            subject<NetworkManager>("NetworkManager");
            subject<ObjectPoolManager>("ObjectPoolManager");
            subject<UGUIForDrag>("UGUIForDrag");
            subject<UIItemDrag>("UIItemDrag");
            subject<UILuaBehaviour>("UILuaBehaviour");
            subject<UIManager>("UIManager");
            subject<util::RepeatPressEventTrigger>("util.RepeatPressEventTrigger");
            subject<GridSimulation::Controller>("Scroller.GridSimulation.Controller");
        });
        lua(kReach);
        lua(R"(
            local plain = { AssetPath = function() return AssetPath.New() end }
            function object(name)
              if plain[name] then return plain[name]() end
              return Subjects.Get(name)
            end)");
    }

    int m_objects = 0;
};

} // namespace

TEST_F(ScriptInterfaceTest, ObjectsCompareByIdentityAndPrintWithTheirClass)
{
    startWithSubjects();
    const char* classes[] = {"AssetManager",     "AudioManager",      "CsjAdManager",
                             "ExternalInterface", "HttpUtil",          "NetworkManager",
                             "ObjectPoolManager", "UGUIForDrag",       "UIItemDrag",
                             "UILuaBehaviour",    "UIManager",         "util.RepeatPressEventTrigger",
                             "Scroller.GridSimulation.Controller"};
    for (const char* cls : classes) {
        std::string other = std::string(cls) == "HttpUtil" ? "UIManager" : "HttpUtil";
        lua(std::string("local a, b = Subjects.Get('") + cls + "'), Subjects.Get('" + cls + "')\n" +
            "Probe.Note(tostring(a == b and a ~= Subjects.Get('" + other + "')))\n" + "Probe.Note(tostring(a))");
        ASSERT_GE(notes().size(), 2u);
        EXPECT_EQ(notes()[notes().size() - 2], "true") << cls;
        EXPECT_NE(notes().back().find(cls), std::string::npos) << notes().back();
    }
    // Plain classes print too.
    lua("Probe.Note(tostring(AssetPath.New())) Probe.Note(tostring(ByteBuffer.New()))");
    EXPECT_NE(notes()[notes().size() - 2].find("AssetPath"), std::string::npos);
    EXPECT_NE(notes().back().find("ByteBuffer"), std::string::npos);
}

// A handle outlives its object but then stands for none. Lua 5.1 compares a handle with nil without
// asking the handle, so scripts test it with IsNull.
TEST_F(ScriptInterfaceTest, HandleOfADestroyedInstanceReadsAsNone)
{
    startWithSubjects();
    lua("held, again = AudioManager.instance, AudioManager.instance assert(held == again and not IsNull(held))");
    World::get().destroyImmediate(AudioManager::instance()->sceneObject());
    lua("Probe.Note(tostring(IsNull(held))) Probe.Note(tostring(held == again)) Probe.Note(tostring(held))");
    EXPECT_EQ(joined(), "true,true,null");
}

TEST_F(ScriptInterfaceTest, DelegateConstructorsWrapScriptFunctions)
{
    startWithSubjects();
    for (const char* ctor :
         {"AssetComplete", "BatchComplete", "UGUIForDrag.Vector2Delegate", "UIItemDrag.Vector2Delegate", "Action",
          "ActionInt", "ActionBool", "ActionString", "ActionAsyncOperation", "FuncIntInt", "FuncBool", "PredicateInt",
          "ComparisonInt", "UiAction", "UiActionBool", "UiActionInt", "UiActionFloat", "UiActionString",
          "UiActionVector2", "InputValidator", "CanvasWillRender", "CameraCallback", "ApplicationLogCallback",
          "ApplicationLowMemory", "ApplicationFocusChanged", "AudioClipReader", "AudioClipSetPosition",
          "TweenCallback", "TweenCallbackInt", "TweenGetterFloat", "TweenSetterFloat", "TweenGetterInt",
          "TweenSetterInt", "TweenGetterString", "TweenSetterString", "TweenGetterVector2", "TweenSetterVector2",
          "TweenGetterVector3", "TweenSetterVector3", "TweenGetterVector4", "TweenSetterVector4",
          "TweenGetterQuaternion", "TweenSetterQuaternion", "TweenGetterColor", "TweenSetterColor",
          "TweenGetterRect", "TweenSetterRect", "TweenGetterRectOffset", "TweenSetterRectOffset"}) {
        lua(std::string("local d = ") + ctor + R"((function(x) Probe.Note('called:' .. tostring(x)) end)
            Probe.Note(d.type) d(7))");
        ASSERT_GE(notes().size(), 2u);
        EXPECT_EQ(notes()[notes().size() - 2], ctor);
        EXPECT_EQ(notes().back(), "called:7");
    }
}

TEST_F(ScriptInterfaceTest, ByteBufferIsBuiltForWritingOrForReadingBytes)
{
    startWithSubjects();
    lua(R"(
        local w = ByteBuffer.New()
        w:WriteInt(7)
        Probe.Note(tostring(w:GetLength()))
        Probe.Note(tostring(pcall(w.ReadInt, w)))
        local r = ByteBuffer.New("\7\0\0\0\0x\0y")
        Probe.Note(r:ReadInt() .. ":" .. r:ReadByte() .. ":" .. r:ReadByte())
        -- Raw bytes come back as a string, zeros kept; byte arrays are objects of their own.
        local rest = r:ReadBuffer()
        Probe.Note(type(rest) .. #rest .. tostring(rest == "\0y"))
        local bytes = w:ToBytes()
        Probe.Note(type(bytes) .. #bytes .. ":" .. bytes[0]))");
    EXPECT_EQ(joined(), "4,false,7:0:120,string2true,userdata4:7");
}

TEST_F(ScriptInterfaceTest, ShellInternalsAreOutOfReach)
{
    startWithSubjects();
    // The boot component, the update screen, bundle handles and batches, the button state
    // component, the click position reporter, the canvas adapter, the socket client and its event
    // record and codes, the logging facade and the script host itself.
    for (const char* name : {"ClientProxy", "UpdateView", "KelAsset", "BatchAsset", "ButtonBehaviourScript",
                             "ClickPositionHandler", "CanvasAdapter", "util.CanvasAdapter", "SocketClient",
                             "MessgeEvent", "Protocal", "DebugUtil", "LuaClient",
                             // Only under their modules.
                             "RepeatPressEventTrigger", "GridSimulation", "Vector2Delegate"}) {
        lua(std::string("Probe.Note(tostring(reach('") + name + "') == nil))");
        EXPECT_EQ(notes().back(), "true") << name << " is visible to scripts";
    }
    // The routines behind the members scripts call, on the class and on an object.
    for (const char* member : {"AssetManager.LoadSpriteSprite", "AssetManager.LoadGameObject", "HttpUtil.SendRequest",
                               "HttpUtil.SendGetRequset"}) {
        std::string cls(member, std::strchr(member, '.')), name(std::strchr(member, '.') + 1);
        lua("local o = Subjects.Get('" + cls + "')\n" + "Probe.Note(tostring(" + cls + "." + name +
            " == nil and not pcall(function() return o." + name + " end)))");
        EXPECT_EQ(notes().back(), "true") << member << " is visible to scripts";
    }
}

// The completion of a load reaches a plain function as it reaches a constructed delegate, with the
// handle, which scripts hold and pass back but whose class they cannot name.
TEST_F(ScriptInterfaceTest, PlainFunctionsServeWhereCompletionDelegatesAreExpected)
{
    startWithSubjects();
    lua(R"(
        local am = AssetManager.instance
        local function done(tag) return function(h) Probe.Note(tag .. ":" .. tostring(h ~= nil)) end end
        am:LoadAsset("missing_a", AssetPathType.Type_StreamingAssetsBundle, done("plain"))
        am:LoadAsset("missing_b", AssetPathType.Type_StreamingAssetsBundle, AssetComplete(done("delegate")))
        am:LoadBatchAsset({"missing_c"}, AssetPathType.Type_StreamingAssetsBundle, done("batch"))
        am:LoadBatchAsset({"missing_d"}, AssetPathType.Type_StreamingAssetsBundle, BatchComplete(done("batchDelegate"))))");
    ASSERT_TRUE(framesUntil([] { return notes().size() >= 4; }, std::chrono::seconds(5))) << joined();
    std::sort(notes().begin(), notes().end());
    EXPECT_EQ(joined(), "batch:true,batchDelegate:true,delegate:true,plain:true");
}

// Each bad call fails in the calling script, before the member runs, with the member's name; an
// error the member raises itself reaches the script with its own message.
TEST_F(ScriptInterfaceTest, BadCallsFailInTheScriptNamingTheMember)
{
    startWithSubjects();
    struct Bad {
        const char* call;
        const char* expected; // part of the error message
    };
    const Bad bad[] = {
        {"AudioManager.instance:PlayAudio()", "AudioManager.PlayAudio"},
        {"AudioManager.PlayAudio('click')", "AudioManager.PlayAudio"},
        {"AudioManager.instance:PlayAudio({})", "AudioManager.PlayAudio"},
        {"Util.md5file(12, 13, 14)", "Util.md5file"},
        {"ByteBuffer.New(true)", "ByteBuffer.New"},
        {"Subjects.Get('UGUIForDrag').needAgent = 'yes'", "UGUIForDrag.needAgent"},
        {"GameObjectUtil.GetChild()", "GameObjectUtil.GetChild"},
        {"AudioManager.instance = nil", "AudioManager.instance is read-only"},
        {"Subjects.Get('AudioManager').LoadAudioClip()", "'LoadAudioClip' is not a member of AudioManager"},
        {"ByteBuffer.New(''):ReadInt()", "ByteBuffer.ReadInt"},
    };
    for (const Bad& b : bad) {
        lua(std::string("local ok, err = pcall(function() ") + b.call + " end)\n" +
            "Probe.Note(ok and 'ran' or tostring(err))");
        EXPECT_NE(notes().back().find(b.expected), std::string::npos) << b.call << " gave: " << notes().back();
    }
    // Overloads are told apart by the number and the types of the arguments.
    SceneObject* panel = SceneObject::create("Panel");
    SceneObject::create("Close")->node().setParent(&panel->node());
    lua(R"(
        local panel = SceneObject.Find("Panel")
        Probe.Note(GameObjectUtil.GetChild(panel, "Close").name)
        Probe.Note(GameObjectUtil.GetChild(panel.node, "Close").name)
        Probe.Note(GameObjectUtil.GetChild(panel).name))");
    EXPECT_EQ(notes()[notes().size() - 3], "Close");
    EXPECT_EQ(notes()[notes().size() - 2], "Close");
    EXPECT_EQ(notes().back(), "Panel");
}

// Fault guarded: the manager's file helpers were members of the class only ("not a member"
// through the instance); a write onto a folder said nothing, and a copy of a file onto itself
// emptied it down to the first chunk.
TEST_F(ScriptInterfaceTest, FileHelpersAnswerOnTheInstanceAndRefuseFoldersAndSelfCopies)
{
    startWithSubjects();
    const std::string big(6 * 1024 * 1024, 'x'); // more than one copy buffer
    temp->write("big.bin", big);
    std::filesystem::create_directories(temp->path() / "folder");
    lua("dir = '" + temp->str() + "'");
    lua(R"(
        local am = AssetManager.instance
        am:WriteFile(dir .. '/out/a.txt', 'one')
        AssetManager.WriteFile(dir .. '/out/b.txt', 'two')
        am:FileCopy(dir .. '/big.bin', dir .. '/copy.bin')
        am:SetNativeSize(nil)
        local function err(f, ...)
          local ok, e = pcall(f, ...)
          return ok and 'ran' or e
        end
        Probe.Note(err(am.WriteFile, am, dir .. '/folder', 'x'))
        Probe.Note(err(AssetManager.WriteFile, dir .. '/out/', 'x'))
        Probe.Note(err(AssetManager.FileCopy, dir .. '/big.bin', dir .. '/big.bin'))
        Probe.Note(err(am.FileCopy, am, dir .. '/big.bin', dir .. '/out/../big.bin')))");
    WorkerPool::waitIdle();
    EXPECT_EQ(temp->read("out/a.txt"), "one");
    EXPECT_EQ(temp->read("out/b.txt"), "two");
    EXPECT_TRUE(temp->read("copy.bin") == big);
    ASSERT_EQ(notes().size(), 4u);
    EXPECT_NE(notes()[0].find("folder': it is a folder"), std::string::npos) << notes()[0];
    EXPECT_NE(notes()[1].find("it is a folder"), std::string::npos) << notes()[1];
    EXPECT_NE(notes()[2].find("they are the same file"), std::string::npos) << notes()[2];
    EXPECT_NE(notes()[3].find("they are the same file"), std::string::npos) << notes()[3];
    EXPECT_TRUE(temp->read("big.bin") == big) << "the source is untouched";
    EXPECT_TRUE(std::filesystem::is_empty(temp->path() / "folder"));
}

// Fault guarded: scripts could add the boot component or the update screen by type name, which
// ran start-up again with a second script runtime.
TEST_F(ScriptInterfaceTest, ShellMachineryCannotBeCreatedByName)
{
    startWithSubjects();
    for (const char* type :
         {"ClientProxy", "UpdateView", "ButtonBehaviourScript", "ClickPositionHandler", "CanvasAdapter"}) {
        lua(std::string("local ok, err = pcall(function() return SceneObject.New('X'):AddComponent('") + type +
            "') end)\nProbe.Note(tostring(ok) .. ' ' .. tostring(err))");
        EXPECT_EQ(notes().back().rfind("false ", 0), 0u) << type;
        EXPECT_NE(notes().back().find("cannot be created by scripts"), std::string::npos) << notes().back();
    }
    EXPECT_EQ(World::get().find("Boot")->getComponents<LuaClient>().size(), 1u) << "one script runtime";
    lua("Probe.Note(tostring(SceneObject.New('Y'):AddComponent('UILuaBehaviour') ~= nil))");
    EXPECT_EQ(notes().back(), "true") << "the visible components still can be";
}

// Fault guarded: component lookups knew the registered names only ("RepeatPressEventTrigger"),
// not the names scripts know the classes by.
TEST_F(ScriptInterfaceTest, ComponentTypesAnswerToTheirScriptNames)
{
    startWithSubjects();
    lua(R"(
        local trigger = SceneObject.Find('util.RepeatPressEventTrigger')
        local subject = Subjects.Get('util.RepeatPressEventTrigger')
        Probe.Note(tostring(trigger:GetComponent('util.RepeatPressEventTrigger') == subject))
        Probe.Note(tostring(trigger:GetComponent('RepeatPressEventTrigger') ~= nil))
        local grid = SceneObject.Find('Scroller.GridSimulation.Controller')
        Probe.Note(tostring(grid:GetComponent('Scroller.GridSimulation.Controller') ~= nil))
        Probe.Note(tostring(#grid:GetComponents('Scroller.GridSimulation.Controller')))
        local added = SceneObject.New('Z'):AddComponent('util.RepeatPressEventTrigger')
        Probe.Note(tostring(added.interval ~= nil))
        Probe.Note(tostring(pcall(function() return grid:GetComponent('util.Nothing') end))))");
    EXPECT_EQ(joined(), "true,true,true,1,true,false");
}

// The HTTP service's instance is the one a script may replace; the other instances are only read.
TEST_F(ScriptInterfaceTest, ScriptsReplaceTheHttpInstanceOnly)
{
    startWithSubjects();
    lua(R"(
        local mine = Subjects.Get("HttpUtil")
        HttpUtil.Instance = mine
        Probe.Note(tostring(HttpUtil.Instance == mine))
        for _, cls in ipairs({ CsjAdManager, ExternalInterface }) do
          Probe.Note(tostring(pcall(function() cls.instance = mine end)))
        end)");
    EXPECT_EQ(joined(), "true,false,false");
    EXPECT_EQ(HttpUtil::Instance(), subjects()["HttpUtil"].get());
}

// ---- The script API reference and the editor stubs -----------------------------------------------

namespace {

const char kRegenerate[] = "the script interface changed: run `cmake --build build --target api` and commit docs/api";

std::filesystem::path snapshotDir() { return std::filesystem::path(NACRE_SOURCE_DIR) / "docs" / "api"; }

std::string fileText(const std::filesystem::path& p)
{
    std::string text;
    readFile(p.string(), text);
    return text;
}

// What a state really holds after the registrations, walked from its registry and globals: one
// "Class:method", "Class.field" (getter, static function or static getter) or "Class=field"
// (setter) per member, "Enum.Value" per constant and ".name" per global.
const char kWalk[] = R"lua(
local baseline = ...
local found = {}
local function add(s) found[#found + 1] = s end
local shared = {__gc = true, __eq = true, __tostring = true, __index = true, __newindex = true, __metatable = true}
local classTables = {}
for k, mt in pairs(debug.getregistry()) do
  if type(k) == "userdata" and type(mt) == "table" and type(rawget(mt, ".name")) == "string" and rawget(mt, ".methods") then
    local name = mt[".name"]
    for m in pairs(mt[".methods"]) do add(name .. ":" .. m) end
    for g in pairs(mt[".getters"]) do add(name .. "." .. g) end
    for s in pairs(mt[".setters"]) do add(name .. "=" .. s) end
    for h in pairs(mt[".hooks"]) do add(name .. ":__" .. h) end
    for e in pairs(mt) do
      if type(e) == "string" and e:sub(1, 2) == "__" and not shared[e] then add(name .. ":" .. e) end
    end
    local ct = mt[".class"]
    classTables[ct] = true
    for f, v in pairs(ct) do if type(v) == "function" then add(name .. "." .. f) end end
    local cmt = getmetatable(ct)
    for g in pairs(cmt[".sgetters"]) do add(name .. "." .. g) end
    for s in pairs(cmt[".ssetters"]) do add(name .. "=" .. s) end
  end
end
-- Globals the registrations and the bridge library added, down through module tables.
local function walk(t, prefix, depth)
  for k, v in pairs(t) do
    local path = prefix == "" and k or prefix .. "." .. k
    if type(k) == "string" and not (prefix == "" and baseline[k]) then
      if type(v) == "function" then
        add(prefix .. "." .. k)
      elseif type(v) == "table" and not classTables[v] and depth < 3 then
        add("." .. path)
        walk(v, path, depth + 1)
      elseif type(v) == "number" then
        add(prefix .. "." .. k)
      end
    end
  end
end
walk(_G, "", 0)
for k, v in pairs(coroutine) do if not baseline["coroutine." .. k] then add("coroutine." .. k) end end
table.sort(found)
return table.concat(found, "\n")
)lua";

// Fails with the first line that differs, not with two whole files.
void expectSnapshot(const std::string& name, const std::string& generated)
{
    std::string stored = fileText(snapshotDir() / name);
    if (stored == generated)
        return;
    std::istringstream a(stored), b(generated);
    std::string la, lb;
    int line = 0;
    while (true) {
        ++line;
        bool moreA = bool(std::getline(a, la)), moreB = bool(std::getline(b, lb));
        if (!moreA && !moreB)
            break;
        if (la != lb || moreA != moreB) {
            ADD_FAILURE() << "docs/api/" << name << " line " << line << " is\n  " << (moreA ? la : "(end)")
                          << "\nbut the registrations give\n  " << (moreB ? lb : "(end)") << "\n" << kRegenerate;
            return;
        }
    }
    ADD_FAILURE() << "docs/api/" << name << " differs in its line ends: " << kRegenerate;
}

const LuaApiMember* recorded(const LuaApi& api, std::string cls, const std::string& name, bool setter)
{
    while (const LuaApiClass* c = api.find(cls)) {
        for (auto& m : c->members)
            if (m.name == name && (!setter || m.writable))
                return &m;
        if (c->base.empty())
            return nullptr;
        cls = c->base;
    }
    return nullptr;
}

} // namespace

// The reference in docs/api and the language server's stubs are made from the registrations; a
// registration added, changed or left undocumented shows here.
TEST(ScriptApiTest, ReferenceAndStubsMatchTheCheckedInSnapshot)
{
    LuaApi api;
    std::vector<std::string> problems = describeScriptApi(api);
    std::string joinedProblems;
    for (auto& p : problems)
        joinedProblems += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << "registrations without names or descriptions:" << joinedProblems;

    auto pages = luaApiMarkdown(api);
    for (auto& [name, text] : pages)
        expectSnapshot(name, text);
    for (auto& e : std::filesystem::directory_iterator(snapshotDir())) {
        std::string name = e.path().filename().string();
        if (e.path().extension() == ".md") {
            EXPECT_TRUE(pages.count(name)) << "docs/api/" << name << " describes nothing any more: " << kRegenerate;
        }
    }
    std::string stubs = luaApiStubs(api);
    expectSnapshot("nacre.lua", stubs);

    // The stubs are Lua the language server can read.
    lua_State* L = luaL_newstate();
    EXPECT_EQ(luaL_loadbuffer(L, stubs.data(), stubs.size(), "=nacre.lua"), 0) << lua_tostring(L, -1);
    lua_close(L);
}

// Nothing a script can reach escapes the record: every member, constant and global the state holds
// after the registrations is recorded, and every recorded function exists.
TEST(ScriptApiTest, TheRecordCoversEverythingTheStateHolds)
{
    std::string baseline;
    {
        lua_State* plain = luaL_newstate();
        luaL_openlibs(plain);
        luaL_dostring(plain, R"(local names = {}
            for k in pairs(_G) do names[#names + 1] = k end
            for k in pairs(coroutine) do names[#names + 1] = "coroutine." .. k end
            return table.concat(names, "\n"))");
        baseline = lua_tostring(plain, -1);
        lua_close(plain);
    }
    LuaApi api;
    LuaState state(nullptr, &api);
    bindEngineTypes(state);
    bindShellTypes(state);
    state.start();
    EXPECT_EQ(api.resolve(), std::vector<std::string>{});

    lua_State* L = state.L();
    ASSERT_EQ(luaL_loadbuffer(L, kWalk, sizeof kWalk - 1, "=walk"), 0) << lua_tostring(L, -1);
    lua_newtable(L);
    std::istringstream names(baseline);
    for (std::string n; std::getline(names, n);) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, n.c_str());
    }
    LuaState::call(L, 1, 1);
    std::istringstream found(lua_tostring(L, -1));
    lua_pop(L, 1);

    // Metamethods of the bridge library's own tables and the insides of its global values (the
    // beats' handler lists) are no interface.
    auto internal = [&](const std::string& entry) {
        std::string path = entry[0] == '.' ? entry.substr(1) : entry;
        if (path.find("__") != std::string::npos)
            return true;
        const LuaApiMember* global = recorded(api, "", path.substr(0, path.find_first_of(".:=")), false);
        return global && global->kind == LuaApiMember::Kind::Property && path.find_first_of(".:=") != std::string::npos;
    };
    int checked = 0;
    for (std::string entry; std::getline(found, entry);) {
        if (internal(entry))
            continue;
        ++checked;
        if (entry[0] == '.') { // a table: a class, an enumeration, a module or a global value
            std::string path = entry.substr(1);
            bool known = api.find(path) || recorded(api, "", path, false);
            for (const LuaApiClass* c : api.sorted())
                known = known || c->name.rfind(path + ".", 0) == 0;
            EXPECT_TRUE(known) << "the global table " << path << " is not in the record";
            continue;
        }
        size_t at = entry.find_last_of(".:=");
        std::string cls = entry.substr(0, at), name = entry.substr(at + 1);
        EXPECT_TRUE(recorded(api, cls, name, entry[at] == '='))
            << (cls.empty() ? name : entry) << " is registered but not in the record";
    }
    EXPECT_GT(checked, 700);

    // Through the class tables' own lookups, which serve instance methods as well.
    luaL_dostring(L, R"(function reach(path)
        local t = _G
        for part in string.gmatch(path, "[^.]+") do
          if type(t) ~= "table" then return nil end
          t = t[part]
        end
        return t
      end)");
    for (const LuaApiClass* c : api.sorted())
        for (auto& m : c->members)
            if (m.kind == LuaApiMember::Kind::Function || m.kind == LuaApiMember::Kind::Method ||
                m.kind == LuaApiMember::Kind::Delegate) {
                std::string path = (c->name.empty() ? "" : c->name + ".") + m.name;
                lua_getglobal(L, "reach");
                lua_pushstring(L, path.c_str());
                LuaState::call(L, 1, 1);
                EXPECT_TRUE(lua_isfunction(L, -1)) << path << " is in the record but not in the state";
                lua_pop(L, 1);
            }
}
