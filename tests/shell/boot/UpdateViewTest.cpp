// The update screen: its bindings, buttons, consent and permission steps, and what it shows of a
// real version check and update against an HTTP server on 127.0.0.1.
#include "shell/assets/AssetManager.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/Md5.h"
#include "shell/boot/UpdateView.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/core/AppConfig.h"
#include "engine/device/DeviceHost.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"
#include "engine/device/Permissions.h"
#include "engine/web/WebTestServer.h"
#include "support/EngineFixture.h"
#include "ContentTrees.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace nacre;
using namespace nacre::test;
namespace fs = std::filesystem;

namespace {

// Plays both ends of an update: the packaged content goes to app/content, the device's to the
// persistent data path, and an HTTP server answers from `served`. The server is steered through
// the maps and sets below, which its handler uses under `mutex`.
struct UpdateViewTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        device = Application::persistentDataPath();
        package = temp->str() + "/app/content";
        Application::setPackagedContentPath(package);
        AssetPath::DestroyInstance();
        Permissions::setInstance(std::make_unique<AllGranted>());
        // The pattern takes slashes too, so data/bundle1 is asked for under its full name. The
        // handler works on the server's threads while the test runs frames, hence the lock over
        // everything it touches.
        server.server.Get(R"(/update_tvqm/android/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            std::string name = req.matches[1];
            int n = ++hits[name];
            if (req.get_header_value("Cache-Control") == "no-cache")
                noCache.insert(name);
            // Requests are counted from 1, failed ones included, so "files.txt#2" fails the second
            // request for files.txt and "files.txt" fails each one. This comes before the lookup:
            // a failing name need not be served.
            if (failOn.count(name + "#" + std::to_string(n)) || failOn.count(name)) {
                res.status = 500;
                return;
            }
            auto it = served.find(name);
            if (it == served.end()) {
                res.status = 404;
                return;
            }
            res.set_content(corrupt.count(name) ? it->second + "!" : it->second, "application/octet-stream");
        });
        server.start();
        url = server.url("/update_tvqm/android/");
    }
    void TearDown() override
    {
        // The server stops first because its handler uses the maps of this fixture.
        server.stop();
        Permissions::setInstance(nullptr);
        AssetPath::DestroyInstance();
        EngineFixture::TearDown();
    }

    // The two manifests are written beside the tree and are not part of what listOf is given, so a
    // tree of three files makes five on disk.
    void writePackage(const Tree& tree, const std::string& ver)
    {
        for (auto& [name, bytes] : tree)
            temp->write("app/content/" + name, bytes);
        temp->write("app/content/files.txt", listOf(tree));
        temp->write("app/content/version.txt", ver);
    }
    void serve(const Tree& tree, const std::string& ver)
    {
        std::lock_guard lock(mutex);
        served = tree;
        served["files.txt"] = listOf(tree);
        served["version.txt"] = ver;
    }
    int hitsOf(const std::string& name)
    {
        std::lock_guard lock(mutex);
        return hits[name];
    }
    // `name` is relative to the device's content directory: data/bundle1 is read from
    // data/data/bundle1 in the test's temporary directory.
    std::string deviceFile(const std::string& name) const { return temp->read("data/" + name); }

    // One start: a fresh screen runs the version check to its end.
    UpdateView* start()
    {
        auto* panel = SceneObject::create("UpdatePanel");
        auto* view = panel->addComponent<UpdateView>();
        view->updateUrl = url;
        auto handle = view->startRoutine(view->StartLoad());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The routine moves only while frames run, but the transfers take real time. So the limit
        // is on the real clock, and the short sleep gives the other threads a chance between
        // frames.
        while (handle.isRunning() && std::chrono::steady_clock::now() < deadline) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_FALSE(handle.isRunning()) << "the version check did not end";
        WorkerPool::waitIdle(); // the device manifests land in the background
        return view;
    }

    std::string device, package, url;
    test::WebTestServer server;
    std::mutex mutex;
    Tree served;
    std::map<std::string, int> hits;
    std::set<std::string> noCache, failOn, corrupt;
};

} // namespace

namespace {

// Notes the calls in order instead of carrying them out, so a test can compare the whole list and
// a call too many shows as well.
struct HostRecorder : DeviceHost {
    std::vector<std::string> calls;
    void openUrl(const std::string& url) override { calls.push_back("open " + url); }
    void quit() override { calls.push_back("quit"); }
};

// The update screen's hierarchy on a screen canvas, every button in a place of its own; `without`
// leaves one element out.
struct UpdateScreenTest : UpdateViewTest {
    void SetUp() override
    {
        UpdateViewTest::SetUp();
        Screen::setResolution(1280, 720);
        EventSystem::get().reset();
        auto recorder = std::make_unique<HostRecorder>();
        // The pointer is taken before the move; DeviceHost owns the recorder from then on, and
        // `host` is good only until TearDown clears the instance.
        host = recorder.get();
        DeviceHost::setInstance(std::move(recorder));
        std::string error;
        ASSERT_TRUE(AppConfig::loadText(R"({"storeUrl": "https://example.com/store/app"})", "test", &error));
    }
    void TearDown() override
    {
        DeviceHost::setInstance(nullptr);
        AppConfig::reset();
        EventSystem::get().reset();
        UpdateViewTest::TearDown();
    }

    // Builds parents before children and keeps each under its path. The UpdateView is added last,
    // so its first run, in the next frame, finds the elements in place. `without` must name an
    // element that has no children here: a missing container would leave them a null parent.
    UpdateView* screen(const std::string& without = "")
    {
        auto* root = SceneObject::create("UpdatePanel", nullptr, std::make_unique<RectNode>());
        root->addComponent<Canvas>();
        std::map<std::string, SceneObject*> made{{"", root}};
        float x = 0;
        auto add = [&](const std::string& path) {
            if (path == without)
                return (SceneObject*)nullptr;
            auto slash = path.rfind('/');
            // "Panel/update/desc" is split into the parent "Panel/update" and the name "desc";
            // "Panel" has no slash and goes below the root, kept under the empty path.
            SceneObject* parent = made[slash == std::string::npos ? "" : path.substr(0, slash)];
            auto* o = SceneObject::create(path.substr(slash + 1), &parent->node(), std::make_unique<RectNode>());
            auto* r = o->nodeAs<RectNode>();
            r->setAnchors({0, 0}, {0, 0});
            r->setPivot({0, 0});
            r->setSizeDelta({40, 40});
            // Offsets count from the parent's lower left corner and so add up: Panel/download is
            // the third element, at 100, and its btnOk the tenth, at 450, which puts it at 550 on
            // the root. The five buttons come to 550, 600, 700, 750 and 850, each 40 wide, so they
            // don't overlap and all fit into 1280.
            r->setAnchoredPosition({x, 0});
            x += 50;
            made[path] = o;
            return o;
        };
        for (const char* container : {"Panel", "Panel/update", "Panel/download", "Panel/xieyi", "Panel/premissions"})
            add(container);
        if (auto* o = add("Panel/update/progress"))
            bar = o->addComponent<Image>();
        for (const char* text : {"Panel/update/desc", "Panel/update/count", "Panel/version"})
            if (auto* o = add(text))
                texts[text] = o->addComponent<Text>();
        for (const char* button : {"Panel/download/btnOk", "Panel/download/btnCancel", "Panel/xieyi/btnOk",
                                   "Panel/xieyi/btnCancel", "Panel/premissions/btnOk"})
            if (auto* o = add(button)) {
                o->addComponent<Image>();
                o->addComponent<Button>();
            }
        xieyi = made["Panel/xieyi"];
        return root->addComponent<UpdateView>();
    }
    bool tap(const std::string& path)
    {
        // True tells that the tap landed, not that a handler ran:
        // TheFirstRunStopsAtTheFirstMissingElement relies on taps that land and do nothing.
        bool ok = EventSystem::get().tap("UpdatePanel/" + path);
        frames(1);
        return ok;
    }

    HostRecorder* host = nullptr;
    Image* bar = nullptr;
    std::map<std::string, Text*> texts;
    SceneObject* xieyi = nullptr;
};

// Requests are noted with the game time and never granted, so a routine that waited for the grant
// would not end.
struct Asking : Permissions {
    std::set<std::string> granted;
    std::vector<std::pair<std::string, double>> asked;
    bool isGranted(const std::string& p) override { return granted.count(p) > 0; }
    void request(const std::string& p) override { asked.push_back({p, Time::time()}); }
};

} // namespace

TEST_F(UpdateScreenTest, FirstRunSetsTheScreenAndProgressFillsTheBar)
{
    // Must be stored before the first frame, when the view decides whether to show the agreement
    // panel. The 7 hides it although accepting is not known to write that number.
    Settings::setInt("xieyi", 7);
    UpdateView* view = screen();
    frames(1);
    EXPECT_FALSE(xieyi->activeSelf());
    EXPECT_EQ(texts["Panel/update/desc"]->text(), "版本比对中");
    EXPECT_EQ(bar->fillAmount(), 0.0f);
    // Each call replaces the last one: after 1, 2 and 3 of 12 the bar stands at 3/12 = 0.25, not
    // at the sum.
    for (int i = 1; i <= 3; ++i)
        view->onProgress(i, 12);
    EXPECT_EQ(texts["Panel/update/count"]->text(), "3/12");
    EXPECT_FLOAT_EQ(bar->fillAmount(), 0.25f);
    view->setVersionLabel("version：v1.0");
    EXPECT_EQ(texts["Panel/version"]->text(), "version：v1.0");
    view->closeView();
    frames(1);
    EXPECT_EQ(World::get().find("UpdatePanel"), nullptr);
}

TEST_F(UpdateScreenTest, EachButtonDoesItsOneThing)
{
    struct Case {
        const char* button;
        std::vector<std::string> calls;
    } cases[] = {
        {"Panel/xieyi/btnOk", {}},
        {"Panel/xieyi/btnCancel", {"quit"}},
        {"Panel/premissions/btnOk", {"quit"}},
        {"Panel/download/btnOk", {"open https://example.com/store/app"}},
        {"Panel/download/btnCancel", {"quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        World::get().clear();
        // The first case stores the agreement; left in place, it would hide the agreement panel in
        // the next ones.
        Settings::deleteKey("xieyi");
        host->calls.clear();
        UpdateView* view = screen();
        frames(1);
        ASSERT_TRUE(xieyi->activeSelf()); // no agreement yet
        view->showPanel("Panel/download", true);
        view->showPanel("Panel/premissions", true);
        ASSERT_TRUE(tap(c.button));
        EXPECT_EQ(host->calls, c.calls);
        // Only accepting stores the agreement, and it hides its panel.
        bool accepted = std::string(c.button) == "Panel/xieyi/btnOk";
        EXPECT_EQ(Settings::hasKey("xieyi"), accepted);
        EXPECT_EQ(xieyi->activeSelf(), !accepted);
    }
}

TEST_F(UpdateScreenTest, TheFirstRunStopsAtTheFirstMissingElement)
{
    // Without the counter, nothing after it is bound: no handlers, no initial texts, and the
    // agreement panel stays as the scene set it.
    UpdateView* view = screen("Panel/update/count");
    frames(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no element 'Panel/update/count' below 'UpdatePanel'"));
    EXPECT_TRUE(view->loadBar && view->desc);
    EXPECT_FALSE(view->count || view->btnOk || view->versionText || view->btnXieyiOk);
    EXPECT_TRUE(texts["Panel/update/desc"]->text().empty());
    ASSERT_TRUE(tap("Panel/xieyi/btnOk"));
    EXPECT_FALSE(Settings::hasKey("xieyi"));

    // Without the storage notice's button, the agreement buttons work but the store buttons do not.
    World::get().clear();
    log->clear();
    view = screen("Panel/premissions/btnOk");
    frames(1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no element 'Panel/premissions/btnOk'"));
    view->showPanel("Panel/download", true);
    // The tap lands, yet quit isn't called: the store buttons get their handlers after the lookup
    // that failed, the agreement buttons before it.
    ASSERT_TRUE(tap("Panel/download/btnCancel"));
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(xieyi->activeSelf());
    ASSERT_TRUE(tap("Panel/xieyi/btnOk"));
    EXPECT_TRUE(Settings::hasKey("xieyi"));
    EXPECT_TRUE(texts["Panel/update/desc"]->text().empty());
}

TEST_F(UpdateScreenTest, CheckXieyiWaitsForTheAgreementThenAsksForMissingPermissions)
{
    auto perms = std::make_unique<Asking>();
    Asking* asking = perms.get();
    asking->granted = {"android.permission.READ_PHONE_STATE", "android.permission.ACCESS_COARSE_LOCATION",
                       "android.permission.VIBRATE"};
    Permissions::setInstance(std::move(perms));
    UpdateView* view = screen();
    frames(1);
    EXPECT_TRUE(xieyi->activeSelf());
    auto handle = view->startRoutine(view->checkXieyi());
    // A second without a tap: the routine must neither end nor ask for anything before the
    // agreement.
    seconds(1.0);
    EXPECT_TRUE(handle.isRunning());
    EXPECT_TRUE(asking->asked.empty());
    double tapped = Time::time();
    ASSERT_TRUE(tap("Panel/xieyi/btnOk"));
    player->runUntil([&] { return !handle.isRunning(); }, 600);
    ASSERT_EQ(asking->asked.size(), 2u);
    EXPECT_EQ(asking->asked[0].first, "android.permission.WRITE_EXTERNAL_STORAGE");
    EXPECT_EQ(asking->asked[1].first, "android.permission.GET_TASKS");
    EXPECT_LE(asking->asked[0].second - tapped, 0.25);
    // The routine pauses half a second after each request, the last included: with the first at t
    // it asks again at t + 0.5 and ends at t + 1. The tolerance covers the length of frames.
    EXPECT_NEAR(asking->asked[1].second - asking->asked[0].second, 0.5, 0.05);
    EXPECT_NEAR(Time::time() - asking->asked[1].second, 0.5, 0.05);
}

TEST_F(UpdateScreenTest, TheScreenShowsWhatTheUpdateReports)
{
    Settings::setInt("xieyi", 1);
    Tree pack = numbered(3, "v1-");
    writePackage(pack, "1.0");
    Tree next = pack;
    next["data/bundle1"] = "new one";
    serve(next, "1.1");
    UpdateView* view = screen();
    view->updateUrl = url;
    // The first frame binds the counter, bar and texts; progress reported before it would have no
    // element to show in.
    frames(1);
    auto handle = view->startRoutine(view->StartLoad());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handle.isRunning() && std::chrono::steady_clock::now() < deadline) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(handle.isRunning());
    // Extracting and updating share one counter; the 2 in each sum are files.txt and version.txt.
    EXPECT_EQ(texts["Panel/update/count"]->text(), "8/8"); // 3 + 2 extracted, 1 + 2 updated
    EXPECT_FLOAT_EQ(bar->fillAmount(), 1.0f);
    EXPECT_EQ(texts["Panel/update/desc"]->text(), "资源初始化中...");
    EXPECT_EQ(texts["Panel/version"]->text(), "version：v1.0->v1.1");
    EXPECT_FALSE(view->needReDownload);
    EXPECT_EQ(deviceFile("data/bundle1"), "new one");
}
