/*
 * Loads several bundles as one batch and checks when the batch completes and what it does to the
 * reference counts of its handles. Creating a batch raises a handle's count once for each time its
 * name is listed, and completion lowers each handle once, unless the batch itself is held by a
 * positive count of its own. Names that are already loaded complete the batch inside the creating
 * call; otherwise the tests step frames until it is done.
 */
#include "shell/assets/BatchAsset.h"

#include "AssetFixture.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

using namespace nacre;
using test::AssetFixture;

namespace {

class BatchAssetTest : public AssetFixture {
protected:
    // The lambda keeps the pointer, so the counter must live until the batch has completed. The
    // batch must already report itself done when the function runs.
    BatchAssetPtr batch(const std::vector<std::string>& names, int* calls)
    {
        return manager().LoadBatchAsset(names, AssetPathType::Type_RunAssets, [calls](const BatchAssetPtr& b) {
            ++*calls;
            EXPECT_TRUE(b->isDone());
        });
    }
};

class Holder : public Behaviour {};

} // namespace

TEST_F(BatchAssetTest, NewNamesCompleteOnceWhenTheLastIsDoneAndGiveBackTheirCounts)
{
    for (const char* n : {"a", "b", "c"})
        packBundle(n);
    int calls = 0;
    // "b" twice: one handle, counted twice, and the batch still completes once.
    auto b = batch({"a", "b", "c", "b", ""}, &calls);
    // Five names give three handles: the second "b" shares the first one's handle, and the empty
    // name is dropped.
    ASSERT_EQ(b->assetCount(), 3);
    EXPECT_EQ(b->GetAsset(0)->assetUrl, "a");
    EXPECT_EQ(b->GetAsset(2)->assetUrl, "c");
    EXPECT_FALSE(b->GetAsset(-1));
    EXPECT_FALSE(b->GetAsset(3));
    std::vector<int> created;
    for (int i = 0; i < 3; ++i)
        created.push_back(b->GetAsset(i)->RefCount());
    EXPECT_EQ(created, (std::vector<int>{1, 2, 1}));
    EXPECT_FALSE(b->isDone());
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(framesUntil([&] { return b->isDone(); }));
    // Extra frames after completion would bring out a second call.
    frames(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(b->isError());
    // One cut: each count one lower than right after creation.
    EXPECT_EQ(b->GetAsset(0)->RefCount(), 0);
    // "b" was raised twice but is cut once, so its count goes from 2 to 1 while the others go from
    // 1 to 0.
    EXPECT_EQ(b->GetAsset(1)->RefCount(), 1);
    EXPECT_EQ(b->GetAsset(2)->RefCount(), 0);
}

TEST_F(BatchAssetTest, LoadedNamesCompleteBeforeCreateBatchReturns)
{
    for (const char* n : {"a", "b"})
        packBundle(n);
    int first = 0;
    auto warm = batch({"a", "b"}, &first);
    ASSERT_TRUE(framesUntil([&] { return warm->isDone(); }));
    std::vector<int> before{warm->GetAsset(0)->RefCount(), warm->GetAsset(1)->RefCount()};

    int calls = 0;
    auto again = batch({"a", "b"}, &calls);
    EXPECT_EQ(calls, 1);
    // The second batch raises each count and cuts it again before returning, so both end where
    // they began.
    EXPECT_EQ((std::vector<int>{again->GetAsset(0)->RefCount(), again->GetAsset(1)->RefCount()}), before);
    frames(2);
    EXPECT_EQ(calls, 1);

    // Empty lists and lists of empty names are done at once too.
    int empty = 0;
    auto none = batch({}, &empty);
    auto blanks = batch({"", ""}, &empty);
    EXPECT_EQ(empty, 2);
    EXPECT_TRUE(none->isDone());
    EXPECT_FALSE(none->isError());
    EXPECT_EQ(blanks->assetCount(), 0);
}

TEST_F(BatchAssetTest, FailedHandleCountsAsDoneAndMarksTheBatch)
{
    packBundle("a");
    int calls = 0;
    auto b = batch({"a", "missing"}, &calls);
    // Waiting on the callback, not on the batch, shows that a failed handle does not hold up the
    // notification.
    ASSERT_TRUE(framesUntil([&] { return calls == 1; }));
    EXPECT_TRUE(b->isDone());
    EXPECT_TRUE(b->isError());
    EXPECT_FALSE(b->GetAsset(1)->Error()->empty());
}

TEST_F(BatchAssetTest, AHolderKeepsTheCountsUntilItLetsGo)
{
    packBundle("a");
    auto b = manager().LoadBatchAsset({"a"}, AssetPathType::Type_RunAssets);
    // Set before any frame runs, so the hold is in place when the load completes.
    b->setRefCount(2);
    ASSERT_TRUE(framesUntil([&] { return b->isDone(); }));
    KelAssetPtr a = b->GetAsset(0);
    EXPECT_EQ(a->RefCount(), 1); // the completion's cut was refused while held
    seconds(1.5);                // so the handle failed its release test
    b->setRefCount(2);
    EXPECT_EQ(a->RefCount(), 1);
    // Only a change of value to 0 or less cuts the handles: 2 to 0 takes the count from 1 to 0,
    // and setting 0 again does nothing. Below, -1 is a new value and cuts to -1, and Reset cuts
    // once more to -2.
    b->setRefCount(0);
    EXPECT_EQ(a->RefCount(), 0);
    b->setRefCount(0);
    EXPECT_EQ(a->RefCount(), 0);
    b->setRefCount(-1); // a new value of 0 or less cuts again
    EXPECT_EQ(a->RefCount(), -1);
    b->Reset();
    EXPECT_EQ(a->RefCount(), -2);
    // The count is far below zero now, yet the handle stays: it failed its release test while held
    // and is not tested again.
    seconds(3);
    EXPECT_TRUE(isLoaded(a));
}

// Fault guarded: a load abandoned before it completed (its manager went first) kept its batch and
// handles for ever, each holding the other through the handle's listener.
TEST_F(BatchAssetTest, AnAbandonedLoadReleasesItsBatchAndHandles)
{
    packBundle("a");
    std::weak_ptr<BatchAsset> batch;
    std::weak_ptr<KelAsset> handle;
    {
        BatchAssetPtr b = manager().LoadBatchAsset({"a"}, AssetPathType::Type_RunAssets);
        ASSERT_FALSE(b->isDone());
        // Weak pointers watch both objects, and the block ends the test's own strong references,
        // so whatever keeps them alive afterwards is the manager or the two objects themselves.
        batch = b;
        handle = b->GetAsset(0);
    }
    World::get().destroyImmediate(manager().sceneObject());
    EXPECT_TRUE(batch.expired());
    EXPECT_TRUE(handle.expired());
}

TEST_F(BatchAssetTest, WatingEndsOnceDoneAndInItsFirstStepForADoneBatch)
{
    packBundle("a");
    auto* holder = SceneObject::create("Holder")->addComponent<Holder>();
    auto b = manager().LoadBatchAsset({"a"}, AssetPathType::Type_RunAssets);
    RoutineHandle waiting = holder->startRoutine(b->Wating());
    EXPECT_TRUE(waiting.isRunning());
    ASSERT_TRUE(framesUntil([&] { return !waiting.isRunning(); }));
    EXPECT_TRUE(b->isDone());
    // startRoutine runs the first step inside the call, so a routine that finds the batch done has
    // already ended here.
    EXPECT_FALSE(holder->startRoutine(b->Wating()).isRunning());
}

TEST_F(BatchAssetTest, NamedBundleLoadTakesTheMainObjectAfterItsDependencies)
{
    packManifest({{"common", {}}, {"ui_bag", {"common"}}});
    packBundle("common", "Shared");
    packBundle("ui_bag", "Bag");
    KelAssetPtr data = manager().LoadAsset("data", AssetPathType::Type_RunAssets);
    ASSERT_TRUE(framesUntil([&] { return data->IsDone(); }));
    auto* holder = SceneObject::create("Holder")->addComponent<Holder>();
    // "data" is loaded, so the manifest is read within this call. Without it the batch below would
    // hold the named bundle alone and not two handles.
    holder->startRoutine(manager().loadAssetBundles());

    auto b = BatchAsset::CreateBundleBatch("UI_Bag");
    ASSERT_EQ(b->assetCount(), 2);
    // The named bundle comes first and its dependencies follow. The mixed case of "UI_Bag" still
    // finds the manifest's "ui_bag".
    EXPECT_EQ(b->GetAsset(1)->assetUrl, "common");
    ASSERT_TRUE(framesUntil([&] { return b->isDone(); }));
    AssetPtr main = b->LoadMainObject();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->name(), "Bag");
    EXPECT_TRUE(b->GetAsset(1)->isLoaded()); // the dependency's objects are in memory as well

    auto failed = BatchAsset::CreateBundleBatch("nothing_here");
    ASSERT_TRUE(framesUntil([&] { return failed->isDone(); }));
    EXPECT_FALSE(failed->LoadMainObject());
}
