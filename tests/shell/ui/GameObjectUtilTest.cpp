/*
 * Checks the lookup, layer and clean-up helpers of GameObjectUtil on one small object tree, then
 * the tweening calls that scripts make. Lookups are tried from C++ and again from Lua, whose
 * results come back through Probe.Note and are compared as one joined text. Clean-up and tweens
 * take effect as frames pass, so those tests advance time between the call and the check.
 */
#include "shell/ui/GameObjectUtil.h"

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "support/ShellScriptFixture.h"

using namespace nacre;

namespace {

// Root
//   Panel
//     xieyi
//     N        (A's child named N)
//   N
//   Panel      (a second Panel: never found by path)
//     xieyi
class GameObjectUtilTest : public test::ShellScriptFixture {
protected:
    // The order of creation is the order of the siblings, and the first-match checks depend on it:
    // Panel must come before N, and the first Panel before the second.
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        root = SceneObject::create("Root");
        panel = SceneObject::create("Panel", &root->node());
        xieyi = SceneObject::create("xieyi", &panel->node());
        deepN = SceneObject::create("N", &panel->node());
        n = SceneObject::create("N", &root->node());
        panel2 = SceneObject::create("Panel", &root->node());
        // Not kept in a field; it is there so that a lookup through the wrong Panel would return a
        // different object.
        SceneObject::create("xieyi", &panel2->node());
        startScripts("function Main() end");
    }
    // The world owns these objects. The clean-up test destroys n, deepN and xieyi, so they must
    // not be used after it has cleared their parents.
    SceneObject *root, *panel, *xieyi, *deepN, *n, *panel2;
};

} // namespace

TEST_F(GameObjectUtilTest, LookupsByPath)
{
    using G = GameObjectUtil;
    // An empty path means the start itself, unlike in the recursive lookup below, where an empty
    // name finds nothing.
    EXPECT_EQ(G::GetChild(root, ""), root);
    EXPECT_EQ(G::GetChild(root, "Panel/xieyi"), xieyi) << "the first child of a name wins";
    EXPECT_EQ(G::GetChild(root, "xieyi"), nullptr) << "a single name finds direct children only";
    EXPECT_EQ(G::GetChild(root, "Panel/nothing"), nullptr);
    EXPECT_EQ(G::GetChild(Handle<Node>(&root->node()), "Panel/N"), deepN);
    EXPECT_EQ(G::GetTranChild(Handle<Node>(&root->node()), "Panel/N"), &deepN->node());
    EXPECT_EQ(G::GetTranChild(Handle<Node>(&root->node()), ""), &root->node());
    EXPECT_EQ(G::GetChild(Handle<SceneObject>(), "Panel"), nullptr);

    // A destroyed start counts as absent.
    Handle<SceneObject> gone(SceneObject::create("Gone"));
    // Destroyed at once, so the handle is already stale in the next check. Even the empty path,
    // which otherwise returns the start, then gives null.
    World::get().destroyImmediate(gone.get());
    EXPECT_EQ(G::GetChild(gone, ""), nullptr);
}

TEST_F(GameObjectUtilTest, RecursiveLookupsWalkParentsBeforeChildrenInOrder)
{
    using G = GameObjectUtil;
    EXPECT_EQ(G::GetChildRecursively(root, "N"), deepN) << "Panel's subtree comes before the later sibling";
    // The walk begins with the start object, so it can find itself.
    EXPECT_EQ(G::GetChildRecursively(root, "Root"), root);
    EXPECT_EQ(G::GetChildRecursively(root, ""), nullptr);
    EXPECT_EQ(G::GetChildRecursively(root, "none"), nullptr);

    auto all = G::GetTranChilds(Handle<Node>(&root->node()), "N");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0], &deepN->node()) << "walk order, not depth order";
    EXPECT_EQ((*all)[1], &n->node());
    // No match gives an empty list, while an absent start gives no list at all; callers have to
    // tell the two apart before they use the result.
    EXPECT_TRUE(G::GetTranChilds(Handle<Node>(&root->node()), "none")->empty());
    EXPECT_FALSE(G::GetTranChilds(Handle<Node>(), "N"));
}

TEST_F(GameObjectUtilTest, LayersAreSetChildrenFirstAndClearingKeepsTheNamedChildren)
{
    GameObjectUtil::SetLayerRecursively(root, 5);
    World::get().forEachObject([&](SceneObject& o) {
        // The walk covers the whole world, so objects outside this tree are left out by comparing
        // their root.
        if (o.node().root() == &root->node()) {
            EXPECT_EQ(o.layer(), 5) << o.name();
        }
    });

    // Keeps every direct child with the name, so both Panels stay and N goes.
    GameObjectUtil::RemoveAllChildButName(root, "Panel");
    EXPECT_EQ(root->node().childCount(), 3u) << "destruction waits for the end of the frame";
    frames(1);
    ASSERT_EQ(root->node().childCount(), 2u);
    EXPECT_EQ(root->node().child(0)->sceneObject(), panel);
    EXPECT_EQ(root->node().child(1)->sceneObject(), panel2);
    // A name that no child has protects nothing: xieyi and the inner N both go.
    GameObjectUtil::RemoveAllChildButName(panel, "nobody");
    frames(1);
    EXPECT_EQ(panel->node().childCount(), 0u);
}

TEST_F(GameObjectUtilTest, ScriptsReachTheLookupsAndLayers)
{
    lua(R"(
        local root = SceneObject.Find('Root')
        local G = GameObjectUtil
        Probe.Note(G.GetChild(root, 'Panel/xieyi').name)
        Probe.Note(G.GetChild(root).name)
        Probe.Note(G.GetTranChild(root.node, 'Panel').sceneObject.name)
        Probe.Note(G.GetChild(root.node, 'Panel/N').name)
        Probe.Note(tostring(#G.GetTranChilds(root.node, 'N')))
        Probe.Note(tostring(G.GetTranChilds(nil, 'N')))
        Probe.Note(G.GetChildRecursively(root, 'xieyi').name)
        G.SetLayerRecursively(root.node, 7)
        G.SetLayerRecursively(root, 8)
        Probe.Note(tostring(pcall(G.GetGridController, root, 'nothing')))
        Probe.Note(tostring(G.GetGridController(root, 'Panel')))
    )");
    // The last two notes differ on purpose: a path that leads nowhere raises an error, so pcall
    // gives false, while an existing object without a grid gives nil.
    EXPECT_EQ(joined(), "xieyi,Root,Panel,N,2,nil,xieyi,false,nil");
    // Layer 7 was set through the node and then 8 through the object, so the later call must have
    // reached this grandchild.
    EXPECT_EQ(xieyi->layer(), 8);
}

TEST_F(GameObjectUtilTest, ScriptSequenceCallsBackAfterItsIntervalAndHoldsWhilePaused)
{
    // The sequence is stored in the global seq because each lua() call is a chunk of its own and
    // cannot see the locals of an earlier one.
    lua(R"(
        local s = GameObjectUtil.CreateDOTween()
        GameObjectUtil.AppendInterval(s, 1.0)
        GameObjectUtil.AppendCallback(s, function() Probe.Note('called at ' .. string.format('%.2f', Time.time)) end)
        seq = s
    )");
    double made = Time::time();
    seconds(0.5);
    lua("GameObjectUtil.Pause(seq)");
    seconds(2);
    EXPECT_TRUE(notes().empty());
    lua("seq:Play()");
    // Brings the playing time to 0.5 + 0.6 = 1.1 seconds, just past the interval; the two paused
    // seconds do not count.
    seconds(0.6);
    ASSERT_EQ(notes().size(), 1u);
    // One second of playing time: half before the pause, half after it.
    EXPECT_NEAR(std::stod(notes()[0].substr(10)), made + 3.0, 0.05);
    seconds(2);
    EXPECT_EQ(notes().size(), 1u) << "once";
}

TEST_F(GameObjectUtilTest, ScriptsReachTheTweeningLibrary)
{
    lua(R"(
        last = nil
        local t = TweenManager.FromTo(TweenSetterFloat(function(v) last = v end), 0, 10, 0.5)
        t:SetEase(Ease.Linear)
        t:SetLoops(2, LoopType.Yoyo)
        t:OnComplete(function() Probe.Note('tween done at ' .. last) end)
        local s = TweenManager.Sequence()
        s:Append(TweenManager.FromTo(function(v) end, 0, 1, 0.25))
        s:AppendCallback(TweenCallback(function() Probe.Note('sequence step') end))
        s:SetLoops(2)
        s:OnComplete(function() Probe.Note('sequence done') end)
        Probe.Note(string.format('%.2f', s:Duration()))
    )");
    // Two yoyo loops of 0.5 seconds end after 1 second back at 0, and the sequence of two
    // 0.25-second loops is done after 0.5, hence the order below. The noted duration of 0.25 is
    // that of a single loop.
    seconds(1.2);
    EXPECT_EQ(joined(), "0.25,sequence step,sequence step,sequence done,tween done at 0");
    lua("local t = TweenManager.FromTo(function(v) error('bad setter') end, 0, 1, 0.1)");
    seconds(0.3);
    // The setter runs during a frame, with no script waiting to catch the error, so the log is
    // where it shows.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "bad setter"));
}
