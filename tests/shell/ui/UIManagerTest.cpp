/*
 * Opens windows by name through the UI root, from bundles written by the real packer, and checks
 * where they end up, in what order and what a failure leaves behind. Set-up packs the bundles,
 * builds a canvas with three layers, starts the scripts and waits for the asset manager's
 * manifest. Loading takes a varying number of frames, so the tests step the world until a
 * condition holds instead of counting frames. The script journal shows which window events reached
 * Lua.
 */
#include "ShellUiFixture.h"

#include "engine/bundle/BundleRequest.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneManager.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "shell/boot/ContentPacker.h"
#include "shell/assets/AssetFixture.h"
#include "shell/assets/AssetManager.h"
#include "shell/ui/UILuaBehaviour.h"
#include "shell/ui/UIManager.h"

#include <stdexcept>

using namespace nacre;
using namespace nacre::test;

namespace {

// "Start" hands over the window object, so its name is read from it; the other events bring the
// name as plain text.
const char* kUiScript = R"(
    function uiFuncCall(event, arg)
      if event == "Start" then note("Start:" .. arg.name) else note(event .. ":" .. arg) end
    end
)";

// Window bundles packed by the real packer: "bag" shows a picture of "common", so it depends on
// it; "shop" stands alone; "broken" holds a picture only.
class UIManagerTest : public ScriptedUiFixture {
protected:
    void SetUp() override
    {
        ScriptedUiFixture::SetUp();
        src.write("bundles/common/icon.png", pngBytes(4, 4));
        // Stored inactive and off centre at (50, 40), so a test can tell that opening the window
        // switched it on and moved it to the layer's origin.
        src.write("bundles/bag/Bag.prefab.json", R"({
            "name": "Bag",
            "active": false,
            "node": {"type": "RectNode", "anchoredPosition": [50, 40], "sizeDelta": [300, 200]},
            "components": [{"type": "Image", "sprite": {"asset": "icon", "bundle": "common"}}]
        })");
        src.write("bundles/shop/Shop.prefab.json", R"({"name": "Shop", "node": {"type": "RectNode"}})");
        src.write("bundles/broken/picture.png", pngBytes(2, 2));
        PackOptions options;
        options.source = src.str();
        options.output = (temp->path() / "package").string();
        ContentPacker::pack(options);

        canvasObject = makeCanvas();
        canvasObject->addComponent<CanvasScaler>();
        // The numbers in the names start at 1 but the root's list starts at 0: "layer1" is layer
        // 0, and 2 is the last valid index.
        for (const char* layer : {"layer1", "layer2", "layer3"})
            element(layer, canvasObject, {0, 0}, {1280, 720});
        startScripts(kUiScript);
        AssetManager* am = AssetManager::instance();
        am->startRoutine(am->loadAssetBundles());
        // Bundle dependencies are described by the manifest, so no test may ask for a window
        // before it is there. A failure here ends the set-up.
        ASSERT_TRUE(until([&] { return am->manifest() != nullptr; }));
    }

    void step()
    {
        // Background work is finished before the frame runs, so the frame finds its results ready
        // and the tests depend less on thread timing.
        BundleRequest::waitIdle();
        WorkerPool::waitIdle();
        player->runFrame();
    }
    bool until(const std::function<bool()>& done, int max = 300)
    {
        // The condition is tested before the first step and once more after the loop, so it must
        // bear being called again after it has come true. At most 300 steps run by default.
        for (int i = 0; i < max && !done(); ++i)
            step();
        return done();
    }
    SceneObject* layer(int i) const { return UIManager::instance()->layers[size_t(i)]->sceneObject(); }
    static SceneObject* childNamed(SceneObject* parent, const std::string& name)
    {
        // Looks at direct children only, and gives null when none has the name.
        for (Node* c : parent->node().children())
            if (c->sceneObject()->name() == name)
                return c->sceneObject();
        return nullptr;
    }

    TempDir src;
    SceneObject* canvasObject = nullptr;
};

} // namespace

TEST_F(UIManagerTest, RootIsMadeOnceFromTheCanvasAndSurvivesSceneChanges)
{
    // Set before the root is first asked for, so the scale of 1 checked below shows that making
    // the root resets it.
    canvasObject->node().setLocalScale({2, 2, 2});
    UIManager* root = UIManager::instance();
    EXPECT_EQ(UIManager::instance(), root);
    EXPECT_EQ(canvasObject->getComponents<UIManager>().size(), 1u);
    EXPECT_EQ(root->sceneObject(), canvasObject);
    EXPECT_FLOAT_EQ(canvasObject->node().localScale().x, 1);
    EXPECT_EQ(root->getCanvas(), canvasObject->getComponent<Canvas>());
    EXPECT_EQ(root->getCanvasScaler(), canvasObject->getComponent<CanvasScaler>());
    ASSERT_EQ(root->layers.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layer(i)->name(), "layer" + std::to_string(i + 1));

    // The canvas was made as an ordinary scene object, so its survival shows that the root took it
    // out of the scene's clean-up, layers included.
    World::get().destroySceneObjects(); // what a scene load does to the old scene
    ASSERT_EQ(UIManager::instance(), root);
    EXPECT_EQ(layer(2)->name(), "layer3");
    // Scripts see the same root, its canvas and scaler.
    run(R"(
        local root = UIManager.instance
        root:pass()
        assert(root == UIManager.instance and root.Canvas and root.CanvasScaler))");
}

TEST_F(UIManagerTest, NoCanvasIsAnErrorUntilThereIsOne)
{
    canvasObject->setName("Board");
    // The canvas is found by its name, so renaming it is enough to hide it. The failed attempt is
    // not remembered: once the name is back, the next call succeeds.
    EXPECT_THROW(UIManager::instance(), std::runtime_error);
    run(R"(assert(not pcall(function() return UIManager.instance end)))");
    canvasObject->setName("Canvas");
    EXPECT_NE(UIManager::instance(), nullptr);
}

TEST_F(UIManagerTest, WindowComesFromItsLowerCaseBundleIntoTheLayerWithTheBridge)
{
    run(R"(UIManager.instance:CreateWindow("Bag", 1))");
    ASSERT_TRUE(until([&] { return childNamed(layer(1), "Bag") != nullptr; }));
    SceneObject* window = childNamed(layer(1), "Bag");
    // The template is inactive and sits at (50, 40); the opened window is active and at (0, 0) in
    // its layer.
    EXPECT_TRUE(window->activeSelf());
    EXPECT_FLOAT_EQ(window->node().localPosition().x, 0);
    EXPECT_FLOAT_EQ(window->node().localPosition().y, 0);
    EXPECT_FLOAT_EQ(window->node().localScale().x, 1);
    EXPECT_TRUE(window->getComponent<UILuaBehaviour>());
    // The dependency was loaded first, so the picture resolved.
    EXPECT_TRUE(window->getComponent<Image>()->sprite());
    // The wait above ends as soon as the window hangs in the layer; one more frame lets the bridge
    // report its start and show.
    step();
    EXPECT_EQ(journal(), "Start:Bag,OnShow:Bag");

    // The window keeps its bundles: long after the loads, they are still there.
    seconds(5);
    step();
    // Both the window's own bundle and the one it depends on must still be listed and open, or the
    // picture would lose its source.
    for (const char* name : {"bag", "common"}) {
        auto it = std::find_if(AssetManager::instance()->loadedList().begin(), AssetManager::instance()->loadedList().end(),
                               [&](const KelAssetPtr& a) { return a->assetUrl == name; });
        ASSERT_NE(it, AssetManager::instance()->loadedList().end()) << name;
        EXPECT_TRUE((*it)->AssetBundle()) << name;
    }
    EXPECT_TRUE(window->getComponent<Image>()->activeSprite());
}

TEST_F(UIManagerTest, WindowsAppearInTheOrderTheirBundlesComplete)
{
    // "shop" is loaded already, so its window, asked for second, comes first.
    AssetManager::instance()->LoadAsset("shop", AssetPathType::Type_RunAssets);
    // Both lists must be empty before the windows are requested; otherwise "shop" could still be
    // loading and the order would prove nothing.
    ASSERT_TRUE(until([] { return AssetManager::instance()->waitingList().empty() && AssetManager::instance()->loadingList().empty(); }));
    UIManager::instance()->CreateWindow("Bag", 0);
    UIManager::instance()->CreateWindow("Shop", 0);
    std::vector<std::string> order;
    ASSERT_TRUE(until([&] {
        // Notes each window once, when first seen. "Bag" is looked for first, so if both appeared
        // in the same step the order would read Bag, Shop; the expected result therefore needs
        // "Shop" to arrive in an earlier step.
        for (const char* n : {"Bag", "Shop"})
            if (childNamed(layer(0), n) && std::find(order.begin(), order.end(), n) == order.end())
                order.push_back(n);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"Shop", "Bag"}));
}

TEST_F(UIManagerTest, FailuresEndTheLoadWithALogLine)
{
    struct Case {
        const char* name;
        int layer;
        const char* message;
        // Tells how far the load got: a bad layer is noticed only after the object is made, the
        // other two failures before there is one.
        bool objectMade;
    } cases[] = {
        {"Bag", 3, "there is no layer 3", true},
        {"Bag", -1, "there is no layer -1", true},
        {"Nothing", 0, "the bundle 'nothing' did not load", false},
        {"Broken", 0, "is not a scene object", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message left by the one before cannot end the wait early.
        log->clear();
        UIManager::instance()->CreateWindow(c.name, c.layer);
        ASSERT_TRUE(until([&] { return log->containsAt(LogLevel::Error, c.message); })) << c.message;
        SceneObject* made = nullptr; // inactive, as the template left it
        // An object that never reached a layer has no parent, so it is searched for among the
        // world's roots.
        for (SceneObject* root : World::get().roots())
            if (root->name() == c.name)
                made = root;
        EXPECT_EQ(made != nullptr, c.objectMade) << c.message;
        if (made) {
            // Left where it was made, without the bridge.
            EXPECT_EQ(made->node().parent(), nullptr);
            EXPECT_FALSE(made->getComponent<UILuaBehaviour>());
            // Removed at once, because the first two cases use the same name and the second would
            // otherwise find the first one's object.
            World::get().destroyImmediate(made);
        }
    }
}

// Fault guarded: a window name with "../" went into the bundle path ("data/../version.txt" was
// read), so a script could open any bundle-shaped file beside the bundle folder.
TEST_F(UIManagerTest, WindowNamesThatLeaveTheBundleFolderAreRefusedNamingTheWindow)
{
    // A real window bundle one folder up, where no name may reach.
    std::filesystem::copy_file(temp->path() / "package" / "data" / "shop", temp->path() / "package" / "shop");
    // A step up, a step up and back down, an absolute path and a step up in the middle. The second
    // and fourth would end at the real "shop" bundle, so it is the form of the name that is
    // refused, not just where it leads.
    for (const char* name : {"../Shop", "../data/shop", "/tmp/shop", "common/../shop"}) {
        log->clear();
        run(std::string("UIManager.instance:CreateWindow('") + name + "', 0)");
        // The message carries the name exactly as the script gave it, capitals included, not the
        // lower-case bundle name.
        std::string expected = "Failed to open the window '" + std::string(name) + "'";
        ASSERT_TRUE(until([&] { return log->containsAt(LogLevel::Error, expected); })) << name;
        EXPECT_TRUE(log->contains("Refused content name")) << name;
        EXPECT_EQ(childNamed(layer(0), name), nullptr) << name;
    }
    // No window got as far as reporting an event to the scripts.
    EXPECT_TRUE(journal().empty()) << journal();
}
