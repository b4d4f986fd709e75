/*
 * Drives the bound engine classes from scripts: scene objects and components, node placement,
 * widget events, and the static Time, Application, Screen, Settings and Log tables. The fixture
 * binds these types to a fresh script state before each test. Snippets build objects through the
 * bindings, and the tests then check them from both sides, through further script expressions and
 * through the C++ API, so a binding that only agrees with itself is caught.
 */
#include "LuaTestState.h"

#include "engine/core/Application.h"
#include "engine/core/Settings.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/ui/Button.h"

using namespace nacre;

class EngineBindingsTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        bindEngineTypes(*state);
    }
};

TEST_F(EngineBindingsTest, SceneObjectsAndTheirComponents)
{
    run(R"(
        panel = SceneObject.New('Panel')
        panel.layer = 5
        label = SceneObject.New('Label')
        label.node:SetParent(panel.node)
        button = label:AddComponent('Button')
    )");
    SceneObject* panel = World::get().find("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(eval<bool>("SceneObject.Find('Panel') == panel"));
    EXPECT_TRUE(eval<bool>("SceneObject.Find('Nobody') == nil"));
    EXPECT_EQ(eval<int>("panel.layer"), 5);
    EXPECT_EQ(eval<std::string>("panel.node:Find('Label').sceneObject.name"), "Label");
    // GetChild counts from zero as the C++ side does, while GetChildren returns an ordinary Lua
    // table.
    EXPECT_EQ(eval<std::string>("panel.node:GetChild(0).sceneObject.path"), "Panel/Label");
    EXPECT_EQ(eval<int>("#panel.node:GetChildren()"), 1);
    // Components come back as their own classes, found by type name or by a base's name.
    EXPECT_EQ(eval<std::string>("tostring(button)"), "Label (Button)");
    EXPECT_TRUE(eval<bool>("label:GetComponent('Selectable') == button"));
    EXPECT_TRUE(eval<bool>("panel:GetComponentInChildren('Button') == button"));
    EXPECT_TRUE(eval<bool>("button.sceneObject == label and button.node.parent == panel.node"));
    // An unknown type name is an error that quotes the name, so a misspelling cannot pass for a
    // missing component.
    EXPECT_NE(errorOf("panel:GetComponent('Nonsense')").find("no component type is called 'Nonsense'"),
              std::string::npos);
    // Switching the parent off makes the child inactive in the hierarchy but leaves the child's
    // own flag set.
    run("panel:SetActive(false)");
    EXPECT_FALSE(eval<bool>("label.activeInHierarchy"));
    EXPECT_TRUE(eval<bool>("label.activeSelf"));

    // Copies, deferred destruction and survival across scene loads.
    run("copy = Object.Instantiate(panel)  copy.name = 'Copy'");
    // The copy takes the whole subtree with it; only the root was renamed, so the child is still
    // called Label.
    EXPECT_EQ(eval<std::string>("copy.node:GetChild(0):GetComponent('Button').sceneObject.name"), "Label");
    run("Object.Destroy(copy)  Object.DontDestroyOnLoad(label)");
    // Destroy only marks the object. It stays usable until a frame has run, and then the script's
    // handle turns null.
    EXPECT_FALSE(eval<bool>("IsNull(copy)"));
    frames(1);
    EXPECT_TRUE(eval<bool>("IsNull(copy)"));
    // The call was made on label, a child, yet the mark is found on its root, since a child cannot
    // outlive the parent that holds it.
    EXPECT_TRUE(panel->survivesSceneLoad());
}

TEST_F(EngineBindingsTest, NodePlacement)
{
    run(R"(
        a = SceneObject.New('A').node
        b = SceneObject.New('B').node
        a.localPosition = Vector3(10, 0, 0)
        a.localScale = Vector3(2, 2, 2)
        b:SetParent(a, false)
        b.localPosition = Vector3(1, 2, 0)
    )");
    // a scales b's local position by 2 and then adds its own: (10 + 2 * 1, 2 * 2, 0) is (12, 4,
    // 0). InverseTransformPoint goes the other way: ((12 - 10) / 2, 4 / 2, 0).
    EXPECT_EQ(eval<std::string>("tostring(b.position)"), "(12, 4, 0)");
    EXPECT_EQ(eval<std::string>("tostring(a:InverseTransformPoint(Vector3(12, 4, 0)))"), "(1, 2, 0)");
    // b's own scale is still one, because SetParent was given false and did not adjust it to keep
    // the world scale.
    EXPECT_EQ(eval<std::string>("tostring(b.lossyScale)"), "(2, 2, 2)");
    // a has the single child b, so 0 is the one valid index.
    EXPECT_NE(errorOf("a:GetChild(3)").find("child index 3 is out of range [0, 1)"), std::string::npos);
    run(R"(
        root = SceneObject.New('Root')
        root:AddComponent('RectNode')
        item = SceneObject.New('Item')
        item:AddComponent('RectNode')
        item.node:SetParent(root.node, false)
        r = item.rectNode
        r.sizeDelta = Vector2(40, 20)
        r.anchoredPosition = Vector2(5, 6)
    )");
    // No anchors are set here, and the size read back is the sizeDelta itself.
    EXPECT_EQ(eval<std::string>("tostring(r.size) .. ' ' .. tostring(r.anchoredPosition)"), "(40, 20) (5, 6)");
    // Adding a RectNode makes it the object's node, so both names lead to the same handle.
    EXPECT_TRUE(eval<bool>("item.node == r"));
}

TEST_F(EngineBindingsTest, WidgetEventsCallScriptListeners)
{
    // button, id, toggle, input and slider are globals because the later snippets need them. The
    // four listeners write to one list, which records the order of the events as well as their
    // values.
    run(R"(
        got = {}
        local o = SceneObject.New('Ok')
        o:AddComponent('RectNode')
        button = o:AddComponent('Button')
        id = button.onClick:AddListener(function() got[#got + 1] = 'click' end)
        toggle = o:AddComponent('Toggle')
        toggle.onValueChanged:AddListener(function(on) got[#got + 1] = tostring(on) end)
        input = o:AddComponent('InputField')
        input.onEndEdit:AddListener(function(text) got[#got + 1] = text end)
        slider = o:AddComponent('Slider')
        slider.onValueChanged:AddListener(function(v) got[#got + 1] = v end)
    )");
    // The event is raised from C++ here, while the script sets values or calls Invoke for the
    // others.
    World::get().find("Ok")->getComponent<Button>()->onClick.invoke();
    run("toggle.isOn = false  slider.value = 0.5  input.onEndEdit:Invoke('typed')");
    EXPECT_EQ(eval<std::string>("table.concat(got, ',')"), "click,false,0.5,typed");
    EXPECT_EQ(eval<int>("button.onClick.listenerCount"), 1);
    run("button.onClick:RemoveListener(id)  button.onClick:Invoke()");
    // Still the four entries from before: the removed listener added nothing.
    EXPECT_EQ(eval<int>("#got"), 4);

    // A failing listener is reported and the others still run.
    run("button.onClick:AddListener(function() error('listener failed') end)\n"
        "button.onClick:AddListener(function() got[#got + 1] = 'after' end)\n"
        "button.onClick:Invoke()");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "listener failed"));
    EXPECT_EQ(eval<std::string>("got[#got]"), "after");

    // The event is kept in a global past the life of its button, and using it then must give a
    // script error, not touch the destroyed control.
    run("event = button.onClick  Object.DestroyImmediate(button.sceneObject)");
    EXPECT_NE(errorOf("event:Invoke()").find("the control has been destroyed"), std::string::npos);
}

TEST_F(EngineBindingsTest, TimeApplicationScreenSettingsAndLog)
{
    // Opened on the test's temporary folder before the script writes any setting.
    Settings::open(temp->str());
    run(R"(
        Application.targetFrameRate = 30
        Screen.sleepTimeout = Screen.NeverSleep
        Settings.SetInt('level', 7)
        Settings.SetString('name', 'ann')
        Settings.SetFloat('volume', 0.5)
        Settings.DeleteKey('name')
        Settings.Save()
        Log.Warning('careful')
        print('printed', 1, nil, true)
    )");
    EXPECT_EQ(Application::targetFrameRate(), 30);
    EXPECT_EQ(Screen::sleepTimeout(), Screen::NeverSleep);
    EXPECT_EQ(eval<int>("Settings.GetInt('level')"), 7);
    // The second argument is the result for a key that is not stored.
    EXPECT_EQ(eval<int>("Settings.GetInt('missing', -1)"), -1);
    EXPECT_FLOAT_EQ(eval<float>("Settings.GetFloat('volume')"), 0.5f);
    EXPECT_FALSE(eval<bool>("Settings.HasKey('name')"));
    EXPECT_EQ(Settings::getInt("level"), 7);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "careful"));
    // print goes to the log at Info level with its arguments joined by tabs, nil and booleans
    // included.
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "printed\t1\tnil\ttrue"));
    frames(2);
    EXPECT_GT(eval<double>("Time.time"), 0);
    // No frame ran before these two, so the count is exact; a frames call added above would change
    // it.
    EXPECT_EQ(eval<int>("Time.frameCount"), 2);
    run("Time.timeScale = 0.5");
    EXPECT_FLOAT_EQ(eval<float>("Time.timeScale"), 0.5f);
    run("Application.Quit()");
    EXPECT_TRUE(Application::isQuitRequested());
}
