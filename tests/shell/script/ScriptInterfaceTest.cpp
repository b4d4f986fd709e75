// What scripts see of the shell, checked in one place against the running script host: every class
// with its members and their access, the delegate constructors, and what must stay out of reach.
#include "support/ShellScriptFixture.h"

#include "engine/core/Component.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "shell/assets/AssetManager.h"
#include "shell/audio/AudioManager.h"
#include "shell/net/NetworkManager.h"
#include "shell/pools/ObjectPoolManager.h"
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
#include <map>

using namespace nacre;

namespace {

// One object of each component class, for the scripts to inspect.
std::map<std::string, Handle<Component>>& subjects()
{
    static std::map<std::string, Handle<Component>> s;
    return s;
}

// How a member must look from a script: a function, a property read and written, a property only
// read, or nothing at all.
struct Case {
    const char* owner; // a class path for its static side, "@" + class path for an object of it
    const char* member;
    const char* kind; // "fn", "rw", "ro" or "none"
};

// The members scripts reach. Functions are looked up on the class table, which serves instance
// methods as well as static functions.
const Case kCases[] = {
    // Asset manager.
    {"AssetManager", "Init", "fn"},
    {"AssetManager", "loadAssetBundles", "fn"},
    {"AssetManager", "GetAllDependencies", "fn"},
    {"AssetManager", "LoadAsset", "fn"},
    {"AssetManager", "LoadBatchAsset", "fn"},
    {"AssetManager", "WriteFile", "fn"},
    {"AssetManager", "FileCopy", "fn"},
    {"AssetManager", "LoadAssetSpriteSync", "fn"},
    {"AssetManager", "LoadBattleEffect", "fn"},
    {"AssetManager", "LoadGameObjectAsync", "fn"},
    {"AssetManager", "SetNativeSize", "fn"},
    {"AssetManager", "DestroyLoadedAsset", "fn"},
    {"@AssetManager", "versionInfo", "rw"},
    {"AssetManager", "instance", "ro"},
    {"AssetManager", "LoadSpriteSprite", "none"},
    {"AssetManager", "LoadGameObject", "none"},
    {"@AssetManager", "LoadSpriteSprite", "none"},
    {"@AssetManager", "LoadGameObject", "none"},
    // Content locations.
    {"AssetPath", "New", "fn"},
    {"AssetPath", "GetBasePath", "fn"},
    {"AssetPath", "getVersionAndFileListPath", "fn"},
    {"AssetPath", "LocalFileExistEx", "fn"},
    {"AssetPath", "LocalFileExist", "fn"},
    {"@AssetPath", "streamingAssetsPath", "ro"},
    {"@AssetPath", "streamingAssetsBundlePath", "ro"},
    {"@AssetPath", "localBundlePath", "ro"},
    {"@AssetPath", "localPath", "ro"},
    {"@AssetPath", "serverPath", "ro"},
    {"@AssetPath", "localNoWWWPath", "ro"},
    {"Singleton_AssetPath", "New", "fn"},
    {"Singleton_AssetPath", "GetInstance", "fn"},
    {"Singleton_AssetPath", "CreateInstance", "fn"},
    {"Singleton_AssetPath", "DestroyInstance", "fn"},
    {"Singleton_AssetPath", "Instance", "ro"},
    {"LuaConst", "luaDir", "rw"},
    {"LuaConst", "protoFileDir", "rw"},
    {"LuaConst", "zip", "rw"},
    {"LuaConst", "osDir", "rw"},
    {"LuaConst", "luaResDir", "rw"},
    {"LuaConst", "zbsDir", "rw"},
    {"LuaConst", "openLuaSocket", "rw"},
    {"LuaConst", "openLuaDebugger", "rw"},
    {"LuaConst", "bridgeDir", "rw"},
    // Audio.
    {"AudioManager", "Clear", "fn"},
    {"AudioManager", "PlayAudio", "fn"},
    {"AudioManager", "PlaySingleAudio", "fn"},
    {"AudioManager", "PlayBackAudio", "fn"},
    {"AudioManager", "LoadAudioSource", "fn"},
    {"@AudioManager", "enableAudio", "rw"},
    {"AudioManager", "instance", "ro"},
    // Message buffer and socket channel.
    {"ByteBuffer", "New", "fn"},
    {"ByteBuffer", "Close", "fn"},
    {"ByteBuffer", "WriteByte", "fn"},
    {"ByteBuffer", "WriteInt", "fn"},
    {"ByteBuffer", "WriteShort", "fn"},
    {"ByteBuffer", "WriteLong", "fn"},
    {"ByteBuffer", "WriteFloat", "fn"},
    {"ByteBuffer", "WriteDouble", "fn"},
    {"ByteBuffer", "WriteString", "fn"},
    {"ByteBuffer", "WriteBytes", "fn"},
    {"ByteBuffer", "WriteBuffer", "fn"},
    {"ByteBuffer", "ReadByte", "fn"},
    {"ByteBuffer", "ReadInt", "fn"},
    {"ByteBuffer", "ReadShort", "fn"},
    {"ByteBuffer", "ReadLong", "fn"},
    {"ByteBuffer", "ReadFloat", "fn"},
    {"ByteBuffer", "GetLength", "fn"},
    {"ByteBuffer", "ReadDouble", "fn"},
    {"ByteBuffer", "ReadString", "fn"},
    {"ByteBuffer", "ReadBytes", "fn"},
    {"ByteBuffer", "ReadBuffer", "fn"},
    {"ByteBuffer", "ToBytes", "fn"},
    {"ByteBuffer", "Flush", "fn"},
    {"NetworkManager", "ConnectServer", "fn"},
    {"NetworkManager", "OnInit", "fn"},
    {"NetworkManager", "Unload", "fn"},
    {"NetworkManager", "CallMethod", "fn"},
    {"NetworkManager", "AddEvent", "fn"},
    {"NetworkManager", "IsConnected", "fn"},
    {"NetworkManager", "Disconnect", "fn"},
    {"NetworkManager", "SendConnect", "fn"},
    {"NetworkManager", "SendMessage", "fn"},
    {"NetworkManager", "Instance", "rw"},
    // Platform services.
    {"CsjAdManager", "Init", "fn"},
    {"CsjAdManager", "getRewardedAddIsLoaded", "fn"},
    {"CsjAdManager", "LoadRewardAd", "fn"},
    {"CsjAdManager", "ShowRewardAd", "fn"},
    {"CsjAdManager", "DisposeAds", "fn"},
    {"CsjAdManager", "instance", "ro"},
    {"ExternalInterface", "CallMethod", "fn"},
    {"ExternalInterface", "CallReturnMethod", "fn"},
    {"ExternalInterface", "CallNativeMethod", "fn"},
    {"ExternalInterface", "CallNativeReturnMethod", "fn"},
    {"ExternalInterface", "OnSdkMessage", "fn"},
    {"ExternalInterface", "IsAppInstalled", "fn"},
    {"ExternalInterface", "OpenApp", "fn"},
    {"ExternalInterface", "instance", "ro"},
    {"HttpUtil", "SendPost", "fn"},
    {"HttpUtil", "sendRequest", "fn"},
    {"HttpUtil", "sendGet", "fn"},
    {"HttpUtil", "Instance", "rw"},
    {"HttpUtil", "SendRequest", "none"},
    {"HttpUtil", "SendGetRequset", "none"},
    {"@HttpUtil", "SendRequest", "none"},
    {"@HttpUtil", "SendGetRequset", "none"},
    {"Util", "md5file", "fn"},
    {"Util", "ForceRebuildContentSize", "fn"},
    {"Util", "exitGame", "fn"},
    {"Util", "initAntiAddiction", "fn"},
    {"Util", "openAntiAddiction", "fn"},
    {"Util", "onTalkingDataPageBegin", "fn"},
    {"Util", "onTalkingDataPageEnd", "fn"},
    {"Util", "onTalkingDataRegister", "fn"},
    {"Util", "onTalkingDataLogin", "fn"},
    {"Util", "onTalkingDataDopay", "fn"},
    {"Util", "onTalkingDataLevelPass", "fn"},
    {"Util", "onTalkingDataGuideInfo", "fn"},
    // Scene-graph helpers.
    {"GameObjectUtil", "SetLayerRecursively", "fn"},
    {"GameObjectUtil", "GetGridController", "fn"},
    {"GameObjectUtil", "RemoveAllChildButName", "fn"},
    {"GameObjectUtil", "GetChildRecursively", "fn"},
    {"GameObjectUtil", "GetChild", "fn"},
    {"GameObjectUtil", "GetTranChild", "fn"},
    {"GameObjectUtil", "GetTranChilds", "fn"},
    {"GameObjectUtil", "CreateDOTween", "fn"},
    {"GameObjectUtil", "AppendCallback", "fn"},
    {"GameObjectUtil", "Pause", "fn"},
    {"GameObjectUtil", "AppendInterval", "fn"},
    // Pools.
    {"ObjectPoolManager", "CreatePool", "fn"},
    {"ObjectPoolManager", "GetPool", "fn"},
    {"ObjectPoolManager", "Get", "fn"},
    {"ObjectPoolManager", "Release", "fn"},
    {"ObjectPoolManager", "instance", "ro"},
    // Script-driven UI.
    {"UGUIForDrag", "OnDrag", "fn"},
    {"UGUIForDrag", "OnBeginDrag", "fn"},
    {"UGUIForDrag", "OnEndDrag", "fn"},
    {"UGUIForDrag", "OnDrop", "fn"},
    {"@UGUIForDrag", "drag", "rw"},
    {"@UGUIForDrag", "matching", "rw"},
    {"@UGUIForDrag", "needAgent", "rw"},
    {"@UGUIForDrag", "EndDragDelegate", "rw"},
    {"@UGUIForDrag", "DragChangeDelegate", "rw"},
    {"UIItemDrag", "OnDrag", "fn"},
    {"UIItemDrag", "OnBeginDrag", "fn"},
    {"UIItemDrag", "OnEndDrag", "fn"},
    {"UIItemDrag", "OnDrop", "fn"},
    {"@UIItemDrag", "drag", "rw"},
    {"@UIItemDrag", "matching", "rw"},
    {"@UIItemDrag", "EndDragDelegate", "rw"},
    {"UILuaBehaviour", "AddClickPositionEvent", "fn"},
    {"UILuaBehaviour", "AddClickWorldPositionEvent", "fn"},
    {"UILuaBehaviour", "AddUIEndDrag", "fn"},
    {"UILuaBehaviour", "AddEndDrag", "fn"},
    {"UILuaBehaviour", "AddOnDrag", "fn"},
    {"UILuaBehaviour", "AddNumberAnimation", "fn"},
    {"UILuaBehaviour", "AddButtonClick", "fn"},
    {"UILuaBehaviour", "AddInputEndEdit", "fn"},
    {"UILuaBehaviour", "AddSliderValueChange", "fn"},
    {"UILuaBehaviour", "AddRepeatButtonEvent", "fn"},
    {"UILuaBehaviour", "RemoveClick", "fn"},
    {"UILuaBehaviour", "AddToggleValueChanged", "fn"},
    {"UILuaBehaviour", "RemoveToggleValueChanged", "fn"},
    {"UILuaBehaviour", "ClearToggle", "fn"},
    {"UILuaBehaviour", "SimulateButtonClick", "fn"},
    {"UILuaBehaviour", "ClearClick", "fn"},
    {"UIManager", "CreateWindow", "fn"},
    {"UIManager", "pass", "fn"},
    {"@UIManager", "Canvas", "ro"},
    {"@UIManager", "CanvasScaler", "ro"},
    {"UIManager", "instance", "ro"},
    {"util.RepeatPressEventTrigger", "OnPointerDown", "fn"},
    {"util.RepeatPressEventTrigger", "OnPointerUp", "fn"},
    {"util.RepeatPressEventTrigger", "OnPointerExit", "fn"},
    {"@util.RepeatPressEventTrigger", "interval", "rw"},
    {"@util.RepeatPressEventTrigger", "delay", "rw"},
    {"@util.RepeatPressEventTrigger", "onLongPress", "rw"},
    // Grid list, under the scroller package's module.
    {"Scroller.GridSimulation.Controller", "ReloadData", "fn"},
    {"Scroller.GridSimulation.Controller", "ReloadDataEx", "fn"},
    {"Scroller.GridSimulation.Controller", "JumpToDataIndex", "fn"},
    {"Scroller.GridSimulation.Controller", "GetNumberOfCells", "fn"},
    {"Scroller.GridSimulation.Controller", "GetCellViewSize", "fn"},
    {"Scroller.GridSimulation.Controller", "GetCellView", "fn"},
    {"@Scroller.GridSimulation.Controller", "cellViewSize", "rw"},
    {"@Scroller.GridSimulation.Controller", "scroller", "rw"},
    {"@Scroller.GridSimulation.Controller", "cellViewTemplate", "rw"},
    {"@Scroller.GridSimulation.Controller", "numberOfCellsPerRow", "rw"},
    // Components also offer the members of the engine's behaviour base.
    {"@AudioManager", "enabled", "rw"},
    {"@UIManager", "sceneObject", "ro"},
    {"@NetworkManager", "GetComponent", "fn"},
};

// Judges one case; returns "" when the member looks as it must, else what was seen.
const char kJudge[] = R"lua(
function reach(path)
  local t = _G
  for part in string.gmatch(path, "[^.]+") do
    if type(t) ~= "table" then return nil end
    t = rawget(t, part)
  end
  return t
end
function judge(owner, member, kind)
  local o
  if owner:sub(1, 1) == "@" then
    o = object(owner:sub(2))
  else
    o = reach(owner)
  end
  if o == nil then return "no " .. owner end
  local ok, v = pcall(function() return o[member] end)
  if kind == "none" then
    if ok and v ~= nil then return "visible" end
    return ""
  end
  if not ok then return "unreadable: " .. tostring(v) end
  if kind == "fn" then
    return type(v) == "function" and "" or ("a " .. type(v) .. ", not a function")
  end
  local wrote, err = pcall(function() o[member] = v end)
  if not wrote and tostring(err):find("function expected", 1, true) then -- an event, set from a function
    wrote, err = pcall(function() o[member] = function() end end)
  end
  if kind == "rw" then
    return wrote and "" or ("not writable: " .. tostring(err))
  end
  if wrote then return "writable" end
  return tostring(err):find("read-only", 1, true) and "" or ("write failed oddly: " .. tostring(err))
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
        lua(kJudge);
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

TEST_F(ScriptInterfaceTest, EveryClassOffersItsMembersWithTheirAccess)
{
    startWithSubjects();
    for (const Case& c : kCases) {
        lua(std::string("Probe.Note(judge('") + c.owner + "', '" + c.member + "', '" + c.kind + "'))");
        ASSERT_FALSE(notes().empty());
        EXPECT_EQ(notes().back(), "") << c.owner << "." << c.member << " should be " << c.kind;
    }
}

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
