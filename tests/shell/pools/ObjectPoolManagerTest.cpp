/*
 * Drives named object pools from C++ and from Lua. A pool is filled with copies of a template when
 * it is created; Get activates a copy and hands it out, and Release deactivates it and puts it
 * back under the pool's root for a later Get. Idle copies are taken last in, first out, and a pool
 * with none left returns null. The tests share the Coin template from SetUp and check both the
 * objects and the log.
 */
#include "shell/pools/ObjectPoolManager.h"

#include "engine/core/SceneManager.h"
#include "engine/core/World.h"
#include "support/ShellScriptFixture.h"

using namespace nacre;

namespace {

class ObjectPoolManagerTest : public test::ShellScriptFixture {
protected:
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        // Coin gets its child and its placement before a pool copies it, because the first test
        // looks for both on the copies.
        coin = SceneObject::create("Coin");
        SceneObject::create("Shine", &coin->node());
        coin->node().setLocalPosition({5, 6, 0});
        startScripts("function Main() end");
    }
    SceneObject* coin = nullptr;
};

} // namespace

TEST_F(ObjectPoolManagerTest, PoolHandsOutItsFixedCopiesLastMadeFirstThenNone)
{
    ObjectPoolManager* pools = ObjectPoolManager::instance();
    auto pool = pools->CreatePool("coin", 3, 10, coin);
    ASSERT_EQ(pool->availableCount(), 3u);
    // Idle copies wait inactive under ObjectPoolManager/ObjectPool, each a full copy.
    Node* root = World::get().find("ObjectPoolManager")->node().find("ObjectPool");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 3u);
    for (Node* c : root->children()) {
        EXPECT_FALSE(c->sceneObject()->activeSelf());
        EXPECT_NE(c->find("Shine"), nullptr);
        EXPECT_EQ(c->localPosition().x, 5.f) << "kept as the local placement under the root";
    }
    // Copies are added under the root in the order they are made, so child 2 of 3 is the newest
    // and the first to be taken.
    SceneObject* lastMade = root->child(2)->sceneObject();

    std::vector<SceneObject*> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(pools->Get("coin"));
    EXPECT_EQ(taken[0], lastMade);
    EXPECT_NE(taken[0], taken[1]);
    EXPECT_NE(taken[1], taken[2]);
    for (auto* t : taken) {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->activeSelf());
        EXPECT_EQ(t->node().parent(), root) << "stays under the root until the caller moves it";
    }
    // Three copies were made and three are out, so the fourth take fails although the maximum
    // given was 10.
    EXPECT_EQ(pools->Get("coin"), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "No object available & cannot grow pool: coin"));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning,
                                "No object available in pool. Consider setting fixedSize to false.: coin"));

    // A released copy comes back first, inactive until taken again.
    SceneObject* x = taken[1];
    // Moving the copy out from under the root first lets the parent check below show that Release
    // puts it back.
    x->node().setParent(nullptr);
    pools->Release("coin", x);
    EXPECT_FALSE(x->activeSelf());
    EXPECT_EQ(x->node().parent(), root);
    EXPECT_EQ(pools->Get("coin"), x);
    EXPECT_TRUE(x->activeSelf());
}

TEST_F(ObjectPoolManagerTest, NamesDecideAndMistakesAreLogged)
{
    ObjectPoolManager* pools = ObjectPoolManager::instance();
    pools->CreatePool("coin", 1, 0, coin); // a maximum below the initial size changes nothing
    SceneObject* gem = SceneObject::create("Gem");
    pools->CreatePool("gem", 0, 5, gem);
    EXPECT_EQ(pools->GetPool("gem")->availableCount(), 0u);

    EXPECT_EQ(pools->Get("nothing"), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Invalid pool name specified: nothing"));

    // Only the name counts: a gem released into coin is accepted.
    pools->Release("coin", gem);
    // One copy from creation plus the gem makes 2.
    EXPECT_EQ(pools->GetPool("coin")->availableCount(), 2u);

    SceneObject* loose = SceneObject::create("Loose");
    pools->Release("nowhere", loose);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "No pool available with name: nowhere"));
    EXPECT_TRUE(loose->activeSelf());
    // ReturnObjectToPool compares the name it is given with the pool's own; on a mismatch it logs
    // an error and the object stays active.
    pools->GetPool("coin")->ReturnObjectToPool("gem", loose);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Trying to add object to incorrect pool coin "));
    EXPECT_TRUE(loose->activeSelf());
}

TEST_F(ObjectPoolManagerTest, CopiesDestroyedWhileIdleAreSkippedNotHandedOut)
{
    ObjectPoolManager* pools = ObjectPoolManager::instance();
    pools->CreatePool("coin", 2, 2, coin);
    Node* root = pools->PoolRootObject();
    // Child 1 is the newest copy and so the next in line; destroying it makes Get meet a dead
    // entry first.
    SceneObject* top = root->child(1)->sceneObject();
    World::get().destroy(top);
    frames(1);
    SceneObject* got = pools->Get("coin");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, root->child(0)->sceneObject());
    // The destroyed copy is not replaced, so this pool of two has just one to give.
    EXPECT_EQ(pools->Get("coin"), nullptr);
}

TEST_F(ObjectPoolManagerTest, ScriptsCreateTakeAndReleaseAndTheManagerSurvivesSceneLoads)
{
    lua(R"(
        local m = ObjectPoolManager.instance
        local tpl = SceneObject.Find('Coin')
        local pool = m:CreatePool('coin', 2, 2, tpl)
        Probe.Note(tostring(m:GetPool('coin') == pool))
        Probe.Note(tostring(m:GetPool('none') == nil))
        local a = m:Get('coin')
        local b = m:Get('coin')
        Probe.Note(tostring(a ~= b and a.activeSelf))
        Probe.Note(tostring(m:Get('coin') == nil))
        m:Release('coin', a)
        Probe.Note(tostring(m:Get('coin') == a))
        Probe.Note(tostring(pcall(function() m:CreatePool('bad', 1, 1, nil) end)))
    )");
    // The one false comes from pcall: CreatePool raises a script error when the template is nil.
    EXPECT_EQ(joined(), "true,true,true,true,true,false");
    SceneObject* manager = World::get().find("ObjectPoolManager");
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->survivesSceneLoad());
    EXPECT_EQ(ObjectPoolManager::instance()->sceneObject(), manager) << "made once";
}
