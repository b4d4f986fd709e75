/*
 * Follows a bundle handle from its request through loading, listeners and release, for bundles
 * that load, fail, or exist in both a device and a packaged copy. Handles come from the manager,
 * and their release is timed from the moment of completion, so the tests note that time and run
 * the clock to offsets from it. A handle nobody holds leaves the loaded list after two seconds,
 * while a hold or a request at the right moment keeps it there for good.
 */
#include "shell/assets/KelAsset.h"

#include "AssetFixture.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/render/Texture2D.h"
#include "shell/assets/AssetManager.h"
#include "shell/assets/BatchAsset.h"
#include "shell/boot/ContentRepair.h"

#include "engine/web/WebTestServer.h"

#include <chrono>
#include <future>
#include <thread>

using namespace nacre;
using test::AssetFixture;

namespace {

class KelAssetTest : public AssetFixture {};

struct ReleaseCase {
    const char* what;
    double requestAt; // seconds after completion; below zero for no request
    // Whether the handle is still in the loaded list once two seconds have passed.
    bool kept;
};

} // namespace

TEST_F(KelAssetTest, ReleasedTwoSecondsAfterCompletionUnlessRequestedInTheSecondSecond)
{
    const ReleaseCase cases[] = {
        {"nobody asks again", -1, false},
        {"asked again in the first second", 0.5, false},
        {"asked again in the second second", 1.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an emptied world, so a handle kept by one case cannot answer the
        // request of the next.
        World::get().clear();
        packBundle("a");
        KelAssetPtr a = manager().LoadAsset("a", AssetPathType::Type_RunAssets);
        ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));
        double done = Time::time();
        if (c.requestAt >= 0) {
            runUntilTime(done, c.requestAt);
            EXPECT_EQ(manager().LoadAsset("a", AssetPathType::Type_RunAssets), a);
        }
        // 1.9 and 2.1 seconds lie on either side of the release. The later look at 12 seconds
        // shows that the outcome no longer changes: a kept handle is not released late.
        runUntilTime(done, 1.9);
        EXPECT_TRUE(isLoaded(a));
        EXPECT_TRUE(a->AssetBundle());
        runUntilTime(done, 2.1);
        EXPECT_EQ(isLoaded(a), c.kept);
        runUntilTime(done, 12);
        EXPECT_EQ(isLoaded(a), c.kept);
        if (c.kept) {
            EXPECT_TRUE(a->AssetBundle());
            EXPECT_TRUE(AssetBundle::findLoaded("a"));
            continue;
        }
        // Released: the bundle is unloaded and the next request loads the name afresh.
        EXPECT_FALSE(a->IsDone());
        EXPECT_FALSE(a->AssetBundle());
        EXPECT_FALSE(AssetBundle::findLoaded("a"));
        // The result outlives the bundle, so SUCCESS does not mean that the bundle is still there;
        // IsDone and AssetBundle tell that.
        EXPECT_EQ(a->assetResult, AssetResult::SUCCESS);
        KelAssetPtr again = manager().LoadAsset("a", AssetPathType::Type_RunAssets);
        // The old handle is still held here, so its address cannot be reused and the comparison is
        // a real one.
        EXPECT_NE(again, a);
        EXPECT_TRUE(framesUntil([&] { return again->IsDone(); }));
    }
}

// The handle's first second ends while its batch still waits for another bundle: the batch's
// hold fails the release test, and the handle is never considered again.
TEST_F(KelAssetTest, HandleHeldByALoadingBatchAtItsReleaseTestStaysLoaded)
{
    packBundle("fast");
    // The server's handler blocks on this promise, so the test decides when the slow bundle can
    // arrive. A shared future lets more than one request wait on it, and once it is set each wait
    // returns at once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::WebTestServer http;
    std::string slowBytes = bundleBytes("slow");
    http.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.set_content(slowBytes, "application/octet-stream");
    });
    http.start();
    std::string slowUrl = http.url("/slow");

    // Type_Server has an empty base, so each name is its own location.
    auto batch = BatchAsset::CreateBatch({packagedFile("fast"), slowUrl}, AssetPathType::Type_Server, nullptr);
    KelAssetPtr fast = batch->GetAsset(0), slow = batch->GetAsset(1);
    ASSERT_TRUE(framesUntil([&] { return fast->IsDone(); }));
    double fastDone = Time::time();
    // At 1.5 seconds the release test at the end of the first second is past. The slow bundle is
    // still blocked, so the batch has not yet cut the count of 1.
    runUntilTime(fastDone, 1.5);
    EXPECT_FALSE(slow->IsDone());
    EXPECT_EQ(fast->RefCount(), 1);

    release.set_value();
    // The answer comes over a real connection, so real time must pass as well as frames. Each
    // round sleeps a millisecond, which allows at least five seconds before giving up.
    for (int i = 0; i < 5000 && !slow->IsDone(); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(slow->IsDone());
    EXPECT_EQ(slow->assetResult, AssetResult::SUCCESS) << slow->Error().value_or("");
    EXPECT_TRUE(batch->isDone());
    // Both counts reach 0 together, yet the handles part ways: the fast one was tested while its
    // count was 1 and stays, whereas the slow one is tested after the cut and is released.
    EXPECT_EQ(fast->RefCount(), 0);
    EXPECT_EQ(slow->RefCount(), 0);

    seconds(10);
    EXPECT_TRUE(isLoaded(fast));
    EXPECT_TRUE(fast->AssetBundle());
    EXPECT_FALSE(isLoaded(slow));
}

TEST_F(KelAssetTest, LoadAllNeedsTheBundleThenReturnsTheSameArray)
{
    packBundle("a");
    KelAssetPtr a = manager().LoadAsset("a", AssetPathType::Type_RunAssets);
    EXPECT_FALSE(a->LoadAll());
    EXPECT_FALSE(a->isLoaded());
    ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));

    LoadedObjects objects = a->LoadAll();
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 3u);
    EXPECT_EQ((*objects)[0]->name(), "Panel");
    EXPECT_EQ((*objects)[2]->kind(), std::string(Texture2D::kKind));
    // The same shared array comes back, not a second one with equal contents.
    EXPECT_EQ(a->LoadAll(), objects);

    // Clear lets the bundle go but keeps the outcome and the cache; the count is reset.
    a->setRefCount(-3);
    a->Clear();
    EXPECT_EQ(a->RefCount(), 0);
    EXPECT_FALSE(a->IsDone());
    EXPECT_FALSE(a->AllowDelete());
    EXPECT_EQ(a->assetResult, AssetResult::SUCCESS);
    EXPECT_FALSE(a->AssetBundle());
    EXPECT_FALSE(AssetBundle::findLoaded("a"));
    // The bundle is gone, so this answer can only come from the array kept by the first LoadAll.
    EXPECT_EQ(a->LoadAll(), objects);
    EXPECT_FALSE((*objects)[2]->isDestroyed()); // objects already taken stay valid
}

TEST_F(KelAssetTest, MissingOrDamagedBundleCompletesAsFailedWithItsErrorText)
{
    // The text begins with the mark of a bundle file, so the load gets past that and fails on what
    // follows. The other name has no file at all.
    writeFile(packagedFile("damaged"), "NACREBND but nothing after it");
    for (const char* name : {"missing", "damaged"}) {
        SCOPED_TRACE(name);
        int calls = 0;
        KelAssetPtr a = manager().LoadAsset(name, AssetPathType::Type_RunAssets, [&](const KelAssetPtr& done) {
            ++calls;
            EXPECT_EQ(done->assetResult, AssetResult::FAILED);
        });
        ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(a->Error());
        EXPECT_NE(a->Error()->find(packagedFile(name)), std::string::npos) << *a->Error();
        EXPECT_FALSE(a->AssetBundle());
        EXPECT_FALSE(a->LoadAll());
        EXPECT_TRUE(log->containsAt(LogLevel::Error, packagedFile(name)));
        // A failed handle enters the loaded list like any other, so a new request for its name
        // finds it there.
        EXPECT_TRUE(isLoaded(a));
    }
    // A handle with no request yet has no error text at all.
    KelAsset fresh;
    EXPECT_FALSE(fresh.Error());
    EXPECT_FALSE(fresh.AssetBundle());
}

TEST_F(KelAssetTest, DeviceCopyOfABundleIsUsedBeforeThePackagedOne)
{
    packBundle("both", "Packaged");
    // Both files carry the same bundle name but name their object differently, so the first asset
    // name tells which file was read.
    writeFile(deviceFile("both"), bundleBytes("both", "Device"));
    packBundle("packagedOnly");
    KelAssetPtr both = manager().LoadAsset("both", AssetPathType::Type_RunAssets);
    KelAssetPtr packaged = manager().LoadAsset("packagedOnly", AssetPathType::Type_RunAssets);
    ASSERT_TRUE(framesUntil([&] { return both->IsDone() && packaged->IsDone(); }));
    // The source also shows in the location: a device copy is requested as a file URL, a packaged
    // one by its plain path.
    EXPECT_EQ(both->request()->url(), "file://" + deviceFile("both"));
    EXPECT_EQ(both->AssetBundle()->getAllAssetNames().front(), "Device");
    EXPECT_EQ(packaged->request()->url(), packagedFile("packagedOnly"));
    EXPECT_EQ(packaged->assetResult, AssetResult::SUCCESS);
}

TEST_F(KelAssetTest, ADamagedDeviceCopyGivesWayToThePackagedOneWhenBothListsGiveOneDigest)
{
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        // Each round uses its own name, so the second cannot be answered by the handle of the
        // first.
        std::string name = same ? "twin" : "updated";
        packBundle(name, "Packaged");
        writeFile(deviceFile(name), "NACREBND cut off");
        // "aaaa" and "AAAA" count as the same digest, so the packaged copy may replace the damaged
        // one. With "aaaa" against "bbbb" the packaged file has other contents, and the load fails
        // instead. The lists name the file with a "data/" prefix that the request does not have.
        std::vector<FileEntry> device{{"data/" + name, "aaaa"}}, packaged{{"data/" + name, same ? "AAAA" : "bbbb"}};
        ContentRepair::setPackagedTwins(device, packaged);
        KelAssetPtr a = manager().LoadAsset(name, AssetPathType::Type_RunAssets);
        ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));
        EXPECT_EQ(a->assetResult, same ? AssetResult::SUCCESS : AssetResult::FAILED);
        if (same) {
            EXPECT_EQ(a->AssetBundle()->getAllAssetNames().front(), "Packaged");
        }
    }
    // The lists are set on the class and not on a handle, so they are emptied to keep them out of
    // later tests.
    ContentRepair::setPackagedTwins({}, {});
}

TEST_F(KelAssetTest, ListenersRunInOrderAndRemovalTakesTheLatestEqualOne)
{
    std::vector<std::string> calls;
    AssetComplete first = [&](const KelAssetPtr&) { calls.push_back("first"); };
    AssetComplete second = [&](const KelAssetPtr&) { calls.push_back("second"); };
    KelAsset handle;
    handle.addCompleteHandler(first);
    handle.addCompleteHandler(second);
    handle.addCompleteHandler(first);
    handle.addCompleteHandler(nullptr);
    handle.removeCompleteHandler(first);
    handle.removeCompleteHandler([](const KelAssetPtr&) {}); // equal to nothing held
    // Three listeners were held, since null adds none. Removing "first" takes away one of its two
    // entries, and the unknown function none, which leaves two.
    EXPECT_EQ(handle.completeHandlerCount(), 2u);

    packBundle("a");
    KelAssetPtr a = manager().LoadAsset("a", AssetPathType::Type_RunAssets, first);
    manager().LoadAsset("a", AssetPathType::Type_RunAssets, second);
    manager().LoadAsset("a", AssetPathType::Type_RunAssets, first);
    ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));
    // Asking again while the load runs adds a listener each time, even an equal one, so "first" is
    // called twice, in its places in the order of the requests.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first"}));
}
