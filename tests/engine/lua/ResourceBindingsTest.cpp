// Resources from scripts: every kind by path from the application's resources/ folder, now and in
// the background, references between resources, refused paths, broken files, and asynchronous
// operations with their completion callbacks.
#include "LuaTestState.h"

#include "engine/bundle/BundleFixtures.h"
#include "engine/bundle/Resources.h"
#include "engine/core/Application.h"
#include "engine/core/MainThread.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorkerPool.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaLooper.h"

#include <chrono>
#include <filesystem>

using namespace nacre;

// Drives the Resources table from Lua against a temporary application folder that the fixture
// fills with small generated pictures, a sound, text and JSON files. Clearing the resources before
// and after each test keeps one test's loaded objects from answering the next one's loads. Scripts
// leave their results in Lua globals, which later eval calls read back, so identity can be checked
// with rawequal. A background load takes two steps, the read on a worker and the hand-over in a
// frame, and settle runs both in that order.
class ResourceBindingsTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        // The state and the temp folder used below belong to the base fixture, so its SetUp has to
        // run first.
        LuaTestState::SetUp();
        bindEngineTypes(*state);
        SceneObject::create("Boot")->addComponent<LuaLooper>()->setState(*state); // the coroutine beats
        // The application path stops at app, while res writes below app/resources; scripts
        // therefore give paths relative to resources, such as icons/star.
        Application::setApplicationPath((temp->path() / "app").string());
        Resources::clear();
        // Width and height differ so that a swap of the two would show in the size the sprite
        // reports, 8x4.
        res("icons/star.png", test::makePng(8, 4));
        res("icons/star.png.json", R"({"pivot": [0, 0], "pixelsPerUnit": 8})");
        res("icons/atlas.png", test::makePng(16, 16));
        // Two 8x8 corners of a 16x16 picture: the atlas gives the sprites a and b, and none named
        // after the file.
        res("icons/atlas.png.json", R"({"sprites": [{"name": "a", "rect": [0, 0, 8, 8]}, {"name": "b", "rect": [8, 8, 8, 8]}]})");
        res("hero.prefab.json",
            R"({"name": "Hero", "node": {"type": "RectNode"}, "components": [{"type": "Image", "sprite": {"asset": "icons/star"}}]})");
        // Shares the name hero with the template above, so a load without a kind has to choose
        // between the two.
        res("hero.png", test::makePng(2, 2));
        res("text/hello.txt", "héllo");
        // 4800 samples at 48000 a second last 0.1 s, the length the script reads back.
        res("sounds/beep.wav", test::makeWav(4800, 1, 48000));
        res("anims/bob.clip.json", R"({"length": 0.5, "tracks": [{"property": "position.y", "keys": [[0, 0], [0.5, 1]]}]})");
        // The controller names its clip just "bob", without a folder; it is found as bob.clip.json
        // in the same anims folder.
        res("anims/hero.controller.json", R"({"states": [{"name": "bob", "clip": "bob"}]})");
    }
    void TearDown() override
    {
        // Jobs still on the workers finish before the resources are cleared and the base fixture
        // is torn down under them.
        WorkerPool::waitIdle();
        Resources::clear();
        LuaTestState::TearDown();
    }
    void res(const std::string& rel, const std::string& bytes) { temp->write("app/resources/" + rel, bytes); }
    // Lets the background reads finish, then runs the frame that hands them over.
    void settle()
    {
        // Waiting comes first: a frame run before the read had finished would hand nothing over
        // and leave the request pending.
        WorkerPool::waitIdle();
        frames(1);
    }
};

TEST_F(ResourceBindingsTest, EveryKindLoadsByPathAndIsSharedOnceLoaded)
{
    run(R"(
        star = Resources.Load("icons/star", "sprite")
        tex = Resources.Load("icons/star", "Texture2D")
        hero = Resources.Load("hero")
        text = Resources.Load("text/hello")
        beep = Resources.Load("sounds/beep", "AudioClip")
        bob = Resources.Load("anims/bob")
        ctl = Resources.Load("anims/hero.controller.json")
    )");
    // The size is in pixels, not divided by the 8 pixels per unit set beside the picture.
    EXPECT_EQ(eval<std::string>("star.kind .. ' ' .. star.name .. ' ' .. star.size.x .. 'x' .. star.size.y"), "sprite star 8x4");
    EXPECT_EQ(eval<float>("star.pixelsPerUnit"), 8) << "the picture's settings beside it";
    EXPECT_TRUE(eval<bool>("rawequal(star.texture, tex) and tex.width == 8"));
    EXPECT_EQ(eval<std::string>("hero.kind"), "template") << "a template comes before the picture of its name";
    EXPECT_EQ(eval<std::string>("Resources.Load('hero', 'sprite').kind"), "sprite");
    EXPECT_EQ(eval<std::string>("text.text"), "héllo");
    EXPECT_NEAR(eval<float>("beep.length"), 0.1f, 1e-4);
    EXPECT_EQ(eval<float>("bob.length"), 0.5f);
    EXPECT_EQ(eval<std::string>("ctl.stateNames[1]"), "bob") << "its clip resolved beside it";
    // ICONS/STAR must not give the star because the folder's case differs; icons/STAR gives the
    // very same object because only the file name's case does.
    EXPECT_TRUE(eval<bool>("rawequal(Resources.Load('ICONS/STAR'), star) == false and rawequal(Resources.Load('icons/STAR'), star)"))
        << "folders as they are, the name in any case";
    // With the extension written out and the kind capitalised, the load still ends at the object
    // already loaded, not at a second copy.
    EXPECT_TRUE(eval<bool>("rawequal(Resources.Load('icons/star.png', 'Sprite'), star)"));
    // An atlas gives each of its sprites; the folder lists everything below it in path order.
    EXPECT_EQ(eval<std::string>(R"((function()
        local names = {}
        for _, s in ipairs(Resources.LoadAll("icons", "sprite")) do names[#names + 1] = s.name end
        return table.concat(names, ",") end)())"),
              "a,b,star");
    // The sprites are star, a, b and hero, the textures star, atlas and hero: 4 + 3 + 5 single
    // ones = 12. The .png.json settings files do not count as resources.
    EXPECT_EQ(eval<int>("#Resources.LoadAll()"), 12) << "4 sprites, 3 textures, template, text, sound, clip, controller";
}

TEST_F(ResourceBindingsTest, ATemplateCopiesWithTheResourcesItRefersTo)
{
    run(R"(
        local copy = Object.Instantiate(Resources.Load("hero", "Template"))
        copyName = copy.name
        image = copy:GetComponent("Image")
    )");
    EXPECT_EQ(eval<std::string>("copyName"), "Hero");
    EXPECT_EQ(eval<std::string>("image.sprite.name"), "star");
    // Instantiating copies the component but not what it refers to: the copy's image points at the
    // shared sprite.
    EXPECT_TRUE(eval<bool>("rawequal(image.sprite, Resources.Load('icons/star'))"));
}

// A refused path raises a script error, unlike a file that is not there, which gives nil and a log
// line.
TEST_F(ResourceBindingsTest, PathsOutOfTheFolderAreRefusedNamingThem)
{
    std::filesystem::create_directories(temp->path() / "outside");
    temp->write("outside/secret.txt", "secret");
    // 'link/secret' names an existing file and has no ".." in it; only following the symbolic link
    // shows that the file lies elsewhere.
    std::filesystem::create_directory_symlink(temp->path() / "outside", temp->path() / "app/resources/link");
    // Each message is a fragment to be found in the full error. The four backslashes in C++ are
    // two in Lua source, which make one in the path.
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"Resources.Load('../outside/secret')", "Failed to load resource '../outside/secret': the path leaves the resources folder"},
        {"Resources.Load('text/../../outside/secret')", "the path leaves the resources folder"},
        {"Resources.Load('/etc/passwd')", "'/etc/passwd': the path is absolute"},
        {"Resources.Load('text\\\\hello')", "backslash"},
        {"Resources.Load('text//hello')", "empty or \".\" name"},
        {"Resources.Load('./hero')", "empty or \".\" name"},
        {"Resources.Load('link/secret')", "'link/secret': the file lies outside the resources folder"},
        {"Resources.LoadAsync('../hero')", "the path leaves the resources folder"},
        {"Resources.LoadAll('link')", "outside the resources folder"},
        {"Resources.Load('hero', 'shader')", "no resource kind is called 'shader'"},
    };
    for (const Case& c : cases) {
        std::string e = errorOf(c.call);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.call << " -> " << e;
    }
}

// Neither failure raises a script error. The log level tells them apart: a warning for a file that
// is not there, an error for one that cannot be used.
TEST_F(ResourceBindingsTest, MissingOrBrokenFilesGiveNilAndALineNamingTheFile)
{
    res("broken.png", "not a picture");
    res("sheet.png", test::makePng(4, 4));
    // The picture itself decodes, but the 9x9 sprite does not fit its 4x4 pixels, so the settings
    // are what fails.
    res("sheet.png.json", R"({"sprites": [{"name": "x", "rect": [0, 0, 9, 9]}]})");
    res("bad.prefab.json", "{");
    EXPECT_TRUE(eval<bool>("Resources.Load('nothing') == nil"));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Failed to load resource 'nothing': there is no such file in"));
    EXPECT_TRUE(eval<bool>("Resources.Load('hero', 'audio') == nil")) << "a kind the path lacks";
    for (std::string path : {"broken.png", "sheet.png", "bad.prefab.json"}) {
        // The script passes the name up to the first dot, "bad" for bad.prefab.json, yet the log
        // has to give the whole file name.
        EXPECT_TRUE(eval<bool>("Resources.Load('" + path.substr(0, path.find('.')) + "') == nil")) << path;
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load resource '" + path + "'")) << path;
    }
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "sprite 'x' of '")) << "the settings file is named";
    // A script asking every frame for a broken file reads it once and logs it once.
    run("for i = 1, 10 do assert(Resources.Load('broken') == nil) end");
    // 'broken' has been loaded eleven times by now, once in the loop over the files and ten times
    // here, for a single line.
    EXPECT_EQ(log->count("Failed to load resource 'broken.png'"), 1u);
    // A request for a file already known to be broken still completes and carries the reason in
    // its error.
    run("req = Resources.LoadAsync('broken')");
    settle();
    EXPECT_NE(eval<std::string>("req.error").find("'broken.png': it does not decode"), std::string::npos);
}

// isDone and progress are read in the same script run as the request, before any frame, so they
// show the pending state even if the worker is already through.
TEST_F(ResourceBindingsTest, AnAsynchronousLoadIsDoneOnALaterFrameAndCallsBack)
{
    run(R"(
        calls = {}
        req = Resources.LoadAsync("icons/star", "sprite")
        doneInCall, progressInCall = req.isDone, req.progress
        req:OnCompleted(function(op) calls[#calls + 1] = op.asset.name .. " " .. op.progress end)
        missing = Resources.LoadAsync("nothing")
        co = coroutine.start(function()
            coroutine.www(req)
            waited = req.asset
        end)
    )");
    EXPECT_FALSE(eval<bool>("doneInCall"));
    EXPECT_EQ(eval<float>("progressInCall"), 0);
    settle();
    EXPECT_TRUE(eval<bool>("req.isDone and req.error == '' and rawequal(req.asset, Resources.Load('icons/star'))"));
    EXPECT_EQ(eval<std::string>("table.concat(calls, ';')"), "star 1");
    // A failed load completes as well, with an error in place of the asset, so nothing waits on it
    // for ever.
    EXPECT_TRUE(eval<bool>("missing.isDone and missing.asset == nil"));
    EXPECT_NE(eval<std::string>("missing.error").find("'nothing'"), std::string::npos);
    // The coroutine resumes on the looper's beats, which may come after the frame that completed
    // the request.
    frames(2);
    EXPECT_TRUE(eval<bool>("rawequal(waited, req.asset)")) << "coroutine.www waits for any operation";
    // Done already: the callback runs at once; a failing one is logged and the others still run.
    run(R"(
        req:OnCompleted(function() error("callback broke") end)
        req:OnCompleted(function(op) calls[#calls + 1] = "again" end)
    )");
    // No frame ran since the two callbacks were added, so "again" proves both that a late callback
    // runs at once and that the failing one before it did not stop it.
    EXPECT_EQ(eval<std::string>("table.concat(calls, ';')"), "star 1;again");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "callback broke"));
    EXPECT_NE(errorOf("req:OnCompleted(5)").find("OnCompleted"), std::string::npos);
}

TEST_F(ResourceBindingsTest, WebRequestsAreAsynchronousOperationsToo)
{
    temp->write("page.txt", "hi");
    run("page = WebRequest.Fetch('" + (temp->path() / "page.txt").string() + "') page:OnCompleted(function(op) got = op.text end)");
    // settle would not do here, as it waits for the worker pool and this file is read on the
    // network thread. The 20 second limit lets a stuck request fail the checks below instead of
    // hanging the run.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !eval<bool>("page.isDone") && std::chrono::steady_clock::now() < until;) {
        MainThread::waitForTask(std::chrono::milliseconds(10)); // the network thread reads the file
        frames(1);
    }
    EXPECT_EQ(eval<std::string>("got"), "hi");
    EXPECT_EQ(eval<float>("page.progress"), 1);
}

TEST_F(ResourceBindingsTest, UnusedResourcesAreLetGoWhileHeldOnesStay)
{
    run("held = Resources.Load('icons/star') local t = Resources.Load('text/hello')");
    // An object with a finalizer is freed only in the collection after the one that finalizes it,
    // hence two. The local t went out of scope with its chunk.
    run("collectgarbage() collectgarbage()");
    EXPECT_EQ(eval<int>("Resources.UnloadUnusedAssets()"), 1) << "the text; the held sprite keeps its picture";
    EXPECT_TRUE(eval<bool>("rawequal(Resources.Load('icons/star'), held)"));
    run("held = nil collectgarbage() collectgarbage()");
    // Dropping the sprite also drops the last use of its texture, and a single call lets both go.
    EXPECT_EQ(eval<int>("Resources.UnloadUnusedAssets()"), 2) << "the sprite and its texture";
}
