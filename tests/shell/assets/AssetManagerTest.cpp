#include "shell/assets/AssetManager.h"

#include "AssetFixture.h"
#include "support/ShellScriptFixture.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

#include <algorithm>
#include <map>

using namespace nacre;
using test::AssetFixture;

namespace {

class AssetManagerTest : public AssetFixture {};

// Starts routines the way the boot object does, from a behaviour of its own.
class Starter : public Behaviour {};

} // namespace

TEST_F(AssetManagerTest, InstanceLivesOnAnObjectThatSurvivesSceneChanges)
{
    AssetManager* m = AssetManager::instance();
    EXPECT_EQ(AssetManager::instance(), m);
    EXPECT_EQ(m->sceneObject()->name(), "AssetManager");
    EXPECT_TRUE(m->sceneObject()->survivesSceneLoad());
    World::get().destroySceneObjects();
    EXPECT_EQ(AssetManager::instance(), m);
    EXPECT_EQ(m->maxCount(), 4);
    EXPECT_EQ(m->requestCounter(), 0);
}

TEST_F(AssetManagerTest, FourLoadsAtOnceAndTheFifthStartsWhenOneCompletes)
{
    for (const char* n : {"b1", "b2", "b3", "b4", "b5"})
        packBundle(n);
    std::vector<KelAssetPtr> handles;
    for (const char* n : {"b1", "b2", "b3", "b4"})
        handles.push_back(manager().LoadAsset(n, AssetPathType::Type_RunAssets));
    bool fifthRunning = false;
    KelAssetPtr fifth;
    // The requester's listener runs after the manager's, so the next load has already started.
    handles[0]->addCompleteHandler([&](const KelAssetPtr&) { fifthRunning = contains(manager().loadingList(), fifth); });
    fifth = manager().LoadAsset("b5", AssetPathType::Type_RunAssets);

    EXPECT_EQ(manager().loadingList(), handles);
    EXPECT_EQ(manager().waitingList(), std::vector<KelAssetPtr>{fifth});
    EXPECT_FALSE(fifth->request());
    EXPECT_FALSE(fifth->Error()); // not started: no request, no error text

    ASSERT_TRUE(framesUntil([&] { return fifth->IsDone(); }));
    EXPECT_TRUE(fifthRunning);
    EXPECT_EQ(manager().loadedList().size(), 5u);
    EXPECT_TRUE(manager().loadingList().empty());
    for (auto& h : manager().loadedList())
        EXPECT_EQ(h->assetResult, AssetResult::SUCCESS) << h->assetUrl;
}

// A removal leaves a hole that is closed up later: whatever order handles leave in, the list
// holds the rest in their order, and a handle removed twice or never held changes nothing.
TEST_F(AssetManagerTest, HandlesLeaveTheLoadedListInAnyOrderAndTheRestKeepTheirs)
{
    std::vector<KelAssetPtr> handles;
    for (int i = 0; i < 9; ++i) {
        packBundle("r" + std::to_string(i));
        handles.push_back(manager().LoadAsset("r" + std::to_string(i), AssetPathType::Type_RunAssets));
    }
    ASSERT_TRUE(framesUntil([&] { return std::all_of(handles.begin(), handles.end(), [](auto& h) { return h->IsDone(); }); }));
    std::vector<KelAssetPtr> rest = manager().loadedList(); // in the order they completed
    ASSERT_EQ(rest.size(), handles.size());
    auto removeAndCheck = [&](size_t at) {
        KelAssetPtr h = rest[at];
        manager().DestroyLoadedAsset(h);
        rest.erase(rest.begin() + std::ptrdiff_t(at));
        EXPECT_EQ(manager().loadedList(), rest);
        manager().DestroyLoadedAsset(h);
        EXPECT_EQ(manager().loadedList(), rest);
    };
    for (size_t at : {7u, 5u, 3u, 1u, 0u, 1u, 2u})
        removeAndCheck(at);
    manager().DestroyLoadedAsset(nullptr);
    EXPECT_EQ(manager().loadedList(), rest);
    // A removed name is a new handle on its next request.
    KelAssetPtr again = manager().LoadAsset(handles[0]->assetUrl, AssetPathType::Type_RunAssets);
    EXPECT_EQ(again == handles[0], contains(rest, handles[0]));
}

TEST_F(AssetManagerTest, WaitingLoadsStartNewestFirstAndUiFirst)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, AssetType>> requests; // after the four that fill the queue
        std::vector<std::string> startOrder;
    };
    const Case cases[] = {
        {"newest first", {{"A", AssetType::Default}, {"B", AssetType::Default}, {"C", AssetType::Default}}, {"C", "B", "A"}},
        {"a repeated request moves to the front",
         {{"A", AssetType::Default}, {"B", AssetType::Default}, {"C", AssetType::Default}, {"A", AssetType::Default}},
         {"A", "C", "B"}},
        {"UI before Default", {{"A", AssetType::Default}, {"B", AssetType::UI}, {"C", AssetType::Default}}, {"B", "C", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World::get().clear();
        std::vector<std::string> started;
        std::map<std::string, KelAssetPtr> waiting;
        auto noteStarts = [&](const KelAssetPtr&) {
            for (auto& [name, h] : waiting)
                if (contains(manager().loadingList(), h) &&
                    std::find(started.begin(), started.end(), name) == started.end())
                    started.push_back(name);
        };
        for (const char* n : {"L1", "L2", "L3", "L4"})
            manager().LoadAsset(n, AssetPathType::Type_RunAssets, noteStarts);
        for (const auto& [name, type] : c.requests)
            waiting[name] = manager().LoadAsset(name, AssetPathType::Type_RunAssets, noteStarts, type);
        EXPECT_EQ(manager().waitingList().size(), 3u);
        frames(1); // the four fail at once (no files): each completion starts one waiting load
        EXPECT_EQ(started, c.startOrder);
    }
}

TEST_F(AssetManagerTest, EveryWaitingLoadStartsAfterManyRestampsOrAStampWrittenDirectly)
{
    std::vector<std::string> started;
    std::map<std::string, KelAssetPtr> waiting;
    auto noteStarts = [&](const KelAssetPtr&) {
        for (auto& [name, h] : waiting)
            if (contains(manager().loadingList(), h) && std::find(started.begin(), started.end(), name) == started.end())
                started.push_back(name);
    };
    for (const char* n : {"L1", "L2", "L3", "L4"})
        manager().LoadAsset(n, AssetPathType::Type_RunAssets, noteStarts);
    for (int i = 0; i < 10; ++i) {
        std::string name = "W" + std::to_string(i);
        waiting[name] = manager().LoadAsset(name, AssetPathType::Type_RunAssets, noteStarts);
    }
    for (int i = 0; i < 200; ++i) // far more requests than waiting names
        manager().LoadAsset("W3", AssetPathType::Type_RunAssets, noteStarts);
    manager().LoadAsset("W7", AssetPathType::Type_RunAssets, noteStarts, AssetType::UI);
    waiting["W5"]->PRI = -5; // not through a request: the oldest of all
    EXPECT_EQ(manager().waitingList().size(), 10u);

    ASSERT_TRUE(framesUntil([&] { return manager().waitingList().empty() && manager().loadingList().empty(); }));
    EXPECT_EQ(started, (std::vector<std::string>{"W7", "W3", "W9", "W8", "W6", "W4", "W2", "W1", "W0", "W5"}));
}

TEST_F(AssetManagerTest, RequestsStampTheHandleWhateverItsState)
{
    packBundle("a");
    EXPECT_FALSE(manager().LoadAsset("", AssetPathType::Type_RunAssets));
    EXPECT_EQ(manager().requestCounter(), 0); // an empty name takes no stamp

    int calls = 0;
    KelAssetPtr a = manager().LoadAsset("a", AssetPathType::Type_RunAssets, [&](const KelAssetPtr&) { ++calls; });
    EXPECT_EQ(a->PRI, 0);
    BundleRequestPtr request = a->request();

    // Asked again while loading: same handle and request, a new stamp and kind, one more listener.
    EXPECT_EQ(manager().LoadAsset("a", AssetPathType::Type_StreamingAssets,
                                  [&](const KelAssetPtr&) { ++calls; }, AssetType::UI),
              a);
    EXPECT_EQ(a->PRI, 1);
    EXPECT_EQ(a->assetType, AssetType::UI);
    EXPECT_EQ(a->request(), request);
    EXPECT_EQ(a->pathType, AssetPathType::Type_RunAssets);
    EXPECT_EQ(manager().loadingList(), std::vector<KelAssetPtr>{a});
    ASSERT_TRUE(framesUntil([&] { return a->IsDone(); }));
    EXPECT_EQ(calls, 2);

    // Asked once loaded: the listener runs before LoadAsset returns, also for a failed load.
    KelAssetPtr missing = manager().LoadAsset("missing", AssetPathType::Type_RunAssets);
    ASSERT_TRUE(framesUntil([&] { return missing->IsDone(); }));
    for (const KelAssetPtr& h : {a, missing}) {
        KelAssetPtr seen;
        EXPECT_EQ(manager().LoadAsset(h->assetUrl, AssetPathType::Type_RunAssets, [&](const KelAssetPtr& x) { seen = x; }), h);
        EXPECT_EQ(seen, h);
    }
    EXPECT_EQ(missing->assetResult, AssetResult::FAILED);
    EXPECT_EQ(manager().requestCounter(), 5);

    // Names are compared exactly: another letter case is another bundle and another load.
    KelAssetPtr upper = manager().LoadAsset("A", AssetPathType::Type_RunAssets);
    EXPECT_NE(upper, a);
    ASSERT_TRUE(framesUntil([&] { return upper->IsDone(); }));
    EXPECT_NE(upper->request(), a->request());
}

TEST_F(AssetManagerTest, ManifestGivesDependenciesAndItsAbsenceGivesTheNameAlone)
{
    // No bundle "data": the routine ends after one frame without the manifest.
    auto* starter = SceneObject::create("Boot")->addComponent<Starter>();
    RoutineHandle first = starter->startRoutine(manager().loadAssetBundles());
    EXPECT_TRUE(first.isRunning());
    frames(1);
    EXPECT_FALSE(first.isRunning());
    EXPECT_FALSE(manager().isInit());
    EXPECT_FALSE(manager().manifest());
    EXPECT_EQ(manager().GetAllDependencies("ui_bag"), std::vector<std::string>{"ui_bag"});

    World::get().clear();
    packManifest({{"common", {}}, {"icons", {"common"}}, {"ui_bag", {"icons"}}});
    KelAssetPtr data = manager().LoadAsset("data", AssetPathType::Type_RunAssets);
    ASSERT_TRUE(framesUntil([&] { return data->IsDone(); }));
    // Already loaded: the manifest is read inside the call and the routine ends in its first step.
    starter = SceneObject::create("Boot")->addComponent<Starter>();
    RoutineHandle second = starter->startRoutine(manager().loadAssetBundles());
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(manager().isInit());
    EXPECT_EQ(manager().GetAllDependencies("ui_bag"), (std::vector<std::string>{"ui_bag", "common", "icons"}));
    EXPECT_EQ(manager().GetAllDependencies("UI_BAG"), std::vector<std::string>{"UI_BAG"});

    manager().Init();
    EXPECT_FALSE(manager().isInit());
    EXPECT_TRUE(manager().manifest());
}

// The manager answers from an index of its own; it must agree with the manifest on cycles,
// shared dependencies and dependencies that the manifest does not list.
TEST_F(AssetManagerTest, DependenciesAgreeWithTheManifestOnAwkwardGraphs)
{
    packManifest({{"z_last", {"a_first"}},
                  {"a_first", {"z_last", "ghost"}},
                  {"mid", {"a_first", "z_last", "ghost", "phantom"}},
                  {"top", {"mid", "mid"}},
                  {"alone", {}}});
    KelAssetPtr data = manager().LoadAsset("data", AssetPathType::Type_RunAssets);
    ASSERT_TRUE(framesUntil([&] { return data->IsDone(); }));
    auto* starter = SceneObject::create("Boot")->addComponent<Starter>();
    starter->startRoutine(manager().loadAssetBundles());
    ASSERT_TRUE(manager().isInit());
    for (const char* name : {"z_last", "a_first", "mid", "top", "alone", "ghost", "unknown"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> expected{name};
        for (auto& d : manager().manifest()->getAllDependencies(name))
            expected.push_back(d);
        EXPECT_EQ(manager().GetAllDependencies(name), expected);
    }
    EXPECT_EQ(manager().GetAllDependencies("top"),
              (std::vector<std::string>{"top", "z_last", "a_first", "mid", "ghost", "phantom"}));
}

namespace {
using AssetScriptTest = test::ShellScriptFixture;
}

// Fault guarded: a bundle name that named a folder ("Android", ".") had its whole "file" read,
// which threw on the reader thread and took the process down; and a job that threw left its
// request unanswered for good. Each load now completes as failed, with the reason.
TEST_F(AssetScriptTest, LoadsOfFoldersAndOfFilesThatCannotBeBundlesCompleteAsFailed)
{
    temp->write("package/Android/Android", "not a bundle either");
    // A file of 40 GB that takes no disk, whose header claims its index is all of it.
    {
        std::string header = "NACREBND";
        auto le = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                header += char((v >> (8 * i)) & 0xff);
        };
        le(1, 4);
        le(1, 4);
        le(32, 8);
        le((uint64_t(40) << 30) - 32, 8);
        temp->write("package/huge", header);
        std::filesystem::resize_file(temp->path() / "package" / "huge", uint64_t(40) << 30);
    }
    startScripts("function Main() end");
    lua(R"(
        local am = AssetManager.instance
        for _, name in ipairs({'Android', '.', 'huge'}) do
          am:LoadAsset(name, AssetPathType.Type_StreamingAssets, function(h) Probe.Note(name) end)
        end)");
    ASSERT_TRUE(framesUntil([] { return notes().size() == 3; }, std::chrono::seconds(10))) << joined();
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Android': Is a directory"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Refused content name \".\""));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "more than any bundle's"));
}
