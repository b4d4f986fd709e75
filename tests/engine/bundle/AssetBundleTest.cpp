/*
 * Builds bundles with BundleWriter, loads them from memory or from files in a temporary directory,
 * and checks what taking their objects yields, logs and costs. Loaded bundles enter a static
 * lookup by name, through which sprites and templates reach objects of other bundles, so which
 * bundles are alive, and in what order they were loaded, decides many results. Background loads
 * complete only once finishBackgroundWork has run. The file tests also measure bytes read and
 * files held open, to show that payloads are fetched on demand.
 */
#include "engine/bundle/AssetBundle.h"

#include "BundleFixtures.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/BundleData.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/bundle/BundleRequest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Log.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/MainThread.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/render/Sprite.h"
#include "engine/web/WebTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace nacre;

namespace {

// A bundle with one entry or more of each simple kind. 'icon' is there twice, the sprite ahead of
// the texture it refers to, so a take without a kind gives the sprite while a typed take can still
// reach the texture. 'broken' claims to be a texture but holds plain text, which gives the tests a
// decode failure.
std::string commonBundle()
{
    BundleWriter w("common");
    w.add("Panel", "text", R"({"name": "Panel"})");
    // The rect starts at x = 1 and is 2 wide and 3 high, so it lies within the 4 by 3 texture
    // below but differs from the full-size rect a sprite gets when none is given.
    w.add("icon", "sprite", R"({"texture": "icon", "rect": [1, 0, 2, 3], "pivot": [0.5, 0], "pixelsPerUnit": 50,
                                "border": [1, 0, 1, 0]})");
    w.add("icon", "texture", test::makePng(4, 3));
    w.add("click", "audio", test::makeWav(4410, 2, 22050));
    w.add("Config.json", "text", R"({"speed": 3})");
    w.add("broken", "texture", "not a png");
    return w.finish();
}

// Lets background loads hand their results to the main queue, then runs them.
void finishBackgroundWork()
{
    // The order matters: draining first would miss the results of jobs still running on the
    // workers.
    WorkerPool::waitIdle();
    MainThread::drain();
}

} // namespace

TEST(AssetBundleTest, NamesMainFirstAndEachKindDecodes)
{
    auto bundle = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "common");
    // Six entries give five names, since the two called 'icon' are listed once.
    EXPECT_EQ(bundle->getAllAssetNames(), (std::vector<std::string>{"Panel", "icon", "click", "Config.json", "broken"}));

    auto texture = bundle->loadAsset<Texture2D>("icon");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 4);
    EXPECT_EQ(texture->height(), 3);
    EXPECT_EQ(texture->pixel(3, 2), (Color32{3, 2, 7, 255}));

    // Any kind takes the first entry of the name; the sprite shares the decoded texture.
    auto sprite = std::dynamic_pointer_cast<Sprite>(bundle->loadAsset("icon"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->name(), "icon");
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(sprite->rect(), Rect(1, 0, 2, 3));
    EXPECT_EQ(sprite->pivot(), Vector2(0.5f, 0));
    EXPECT_EQ(sprite->pixelsPerUnit(), 50);
    EXPECT_EQ(sprite->border(), Vector4(1, 0, 1, 0));

    auto clip = bundle->loadAsset<AudioClip>("click");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 22050);
    // 4410 frames / 22050 Hz = 0.2 s; decoding gives one value per channel and frame, hence 4410 *
    // 2 = 8820.
    EXPECT_FLOAT_EQ(clip->length(), 0.2f);
    EXPECT_EQ(clip->decode().size(), 4410u * 2);

    // Names also match ignoring case; a second take is the same object.
    auto config = bundle->loadAsset<TextAsset>("config.JSON");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->text(), R"({"speed": 3})");
    EXPECT_EQ(bundle->loadAsset("Config.json"), config);
}

// A failed take returns null and logs the reason instead of throwing. Loading everything counts
// objects rather than names: of six entries only 'broken' drops out, and both the sprite and the
// texture called 'icon' remain, which makes five.
TEST(AssetBundleTest, MissingOrUndecodableObjectsAreLoggedNulls)
{
    ScopedLogCapture log;
    auto bundle = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    EXPECT_EQ(bundle->loadAsset("nothing"), nullptr);
    // 'click' exists, but as audio: when a kind is given, name and kind must both match.
    EXPECT_EQ(bundle->loadAsset("click", "texture"), nullptr);
    EXPECT_EQ(bundle->loadAsset("broken"), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load asset 'nothing' from bundle 'data/common': no such object."));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "asset 'broken' from bundle 'data/common': not a PNG or JPEG image"));
    // Load all skips what does not decode.
    EXPECT_EQ(bundle->loadAllAssets().size(), 5u);
}

TEST(AssetBundleTest, UnloadKeepsOrDestroysTakenObjects)
{
    auto keep = AssetBundle::loadFromMemory(commonBundle(), "keep");
    auto sprite = keep->loadAsset<Sprite>("icon");
    keep->unload(false);
    EXPECT_FALSE(keep->isLoaded());
    EXPECT_FALSE(sprite->isDestroyed());
    // The texture was never taken directly, only through the sprite, and still has to survive the
    // unload with it.
    EXPECT_EQ(sprite->texture()->width(), 4);
    EXPECT_TRUE(keep->getAllAssetNames().empty());
    {
        ScopedLogCapture log;
        EXPECT_EQ(keep->loadAsset("icon"), nullptr);
        EXPECT_TRUE(log->contains("the bundle has been unloaded"));
    }

    auto destroy = AssetBundle::loadFromMemory(commonBundle(), "destroy");
    auto texture = destroy->loadAsset<Texture2D>("icon");
    auto clip = destroy->loadAsset<AudioClip>("click");
    destroy->unload(true);
    // The shared pointers held here outlive the destruction, so the objects can still be called
    // but must report themselves empty: width 0 and no samples.
    EXPECT_TRUE(texture->isDestroyed());
    EXPECT_EQ(texture->width(), 0);
    EXPECT_TRUE(clip->isDestroyed());
    EXPECT_TRUE(clip->decode().empty());
}

TEST(AssetBundleTest, ReferencesResolveAgainstBundlesLoadedAtThatMoment)
{
    BundleWriter w("hud");
    w.add("badge", "sprite", R"({"texture": "icon", "bundle": "common"})");
    const std::string hudBytes = w.finish();

    {
        ScopedLogCapture log;
        // The bundle itself loads without 'common'; the missing reference only matters once the
        // badge is taken.
        auto hud = AssetBundle::loadFromMemory(hudBytes, "data/hud");
        EXPECT_EQ(hud->loadAsset("badge"), nullptr);
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load asset 'badge' from bundle 'data/hud': its texture "
                                                     "is missing: bundle 'common' is not loaded."));
    }

    auto common = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    EXPECT_EQ(AssetBundle::findLoaded("common"), common);
    // The earlier hud went away with its scope, so this is a fresh load that carries nothing over
    // from the failed take.
    auto hud = AssetBundle::loadFromMemory(hudBytes, "data/hud");
    auto badge = hud->loadAsset<Sprite>("badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->texture(), common->loadAsset<Texture2D>("icon"));
    EXPECT_EQ(badge->rect(), Rect(0, 0, 4, 3)); // the whole texture by default

    // Unloading removes the bundle from the lookup at once, even though this pointer still holds
    // it.
    common->unload(false);
    EXPECT_EQ(AssetBundle::findLoaded("common"), nullptr);
    common = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    common.reset(); // a bundle nobody holds is no longer loaded
    EXPECT_EQ(AssetBundle::findLoaded("common"), nullptr);
}

TEST(AssetBundleTest, OfSeveralLoadedBundlesOfOneNameTheLatestIsFound)
{
    auto first = AssetBundle::loadFromMemory(commonBundle(), "first");
    auto second = AssetBundle::loadFromMemory(commonBundle(), "second");
    BundleWriter hud("hud");
    hud.add("title", "text", "Score");
    auto other = AssetBundle::loadFromMemory(hud.finish(), "other");
    EXPECT_EQ(AssetBundle::findLoaded("common"), second);
    // With the latest 'common' unloaded, the lookup falls back to the earlier one that is still
    // loaded instead of finding nothing.
    second->unload(false);
    EXPECT_EQ(AssetBundle::findLoaded("common"), first);
    auto third = AssetBundle::loadFromMemory(commonBundle(), "third");
    // Letting go of the older bundles must not disturb the newer one of the same name.
    second.reset();
    first.reset();
    EXPECT_EQ(AssetBundle::findLoaded("common"), third);
    EXPECT_EQ(AssetBundle::allLoaded(), (std::vector<AssetBundlePtr>{other, third})); // in the order loaded
    third.reset();
    EXPECT_EQ(AssetBundle::findLoaded("common"), nullptr);
    EXPECT_EQ(AssetBundle::findLoaded("hud"), other);
}

TEST(AssetBundleTest, FileLoadsSyncAndAsync)
{
    test::TempDir dir;
    dir.write("data/common", commonBundle());
    // Only 18 bytes long: unlike the missing file this one can be opened, and its load has to fail
    // on the contents.
    dir.write("data/bad", "NACREBND" + std::string(10, '\0'));

    std::string error;
    EXPECT_EQ(AssetBundle::loadFromFile((dir / "data/missing").string(), &error), nullptr);
    EXPECT_NE(error.find("Failed to load bundle '" + (dir / "data/missing").string() + "': No such file"), std::string::npos) << error;

    auto ok = AssetBundle::loadFromFileAsync((dir / "data/common").string());
    auto bad = AssetBundle::loadFromFileAsync((dir / "data/bad").string());
    // Results arrive through the main queue, so this holds even if a worker has already read the
    // file.
    EXPECT_FALSE(ok->isDone());
    finishBackgroundWork();
    ASSERT_TRUE(ok->isDone() && bad->isDone());
    ASSERT_TRUE(ok->bundle());
    EXPECT_TRUE(ok->error().empty());
    EXPECT_EQ(ok->bundle()->loadAsset<Texture2D>("icon")->width(), 4);
    // A bundle nobody holds drops out of the lookup, so finding it here also shows that the
    // request keeps it alive.
    EXPECT_EQ(AssetBundle::findLoaded("common"), ok->bundle());
    EXPECT_EQ(bad->bundle(), nullptr);
    EXPECT_NE(bad->error().find("truncated"), std::string::npos) << bad->error();
}

// The device copy of a bundle is looked for on the worker, with the read: only a regular file in
// the preferred place is taken, whatever else stands there.
TEST(BundleRequestTest, TheFirstPresentFileIsTakenAndNamedOnceDone)
{
    test::TempDir dir;
    dir.write("packaged/common", commonBundle());
    dir.write("device/common", commonBundle());
    std::filesystem::create_directories(dir / "device" / "folder");
    std::string device = "file://" + (dir / "device").string() + "/", packaged = (dir / "packaged").string() + "/";
    struct Case {
        std::string name, preferred, fallback;
        // The two flags are independent: with both files missing the fallback still counts as
        // taken, and url() and the error name it, although no bundle results.
        bool tookFallback, ok;
    } cases[] = {
        {"common", device + "common", packaged + "common", false, true},
        {"missing on the device", device + "missing", packaged + "common", true, true},
        {"a folder on the device", device + "folder", packaged + "common", true, true},
        {"missing in both", device + "missing", packaged + "missing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = BundleRequest::getFirstPresent(c.preferred, c.fallback);
        finishBackgroundWork();
        ASSERT_TRUE(request->isDone());
        EXPECT_EQ(request->tookFallback(), c.tookFallback);
        EXPECT_EQ(request->url(), c.tookFallback ? c.fallback : c.preferred);
        EXPECT_EQ(bool(request->assetBundle()), c.ok) << request->error();
        if (!c.ok) {
            EXPECT_NE(request->error().find(localFilePath(c.fallback)), std::string::npos) << request->error();
        }
    }
}

TEST(BundleManifestTest, AllDependenciesAreTransitiveInManifestOrder)
{
    // From a the walk reaches d, b, then c through b, and c leads back to a. The answer leaves out
    // a itself and follows the manifest, b, c, d, whereas the direct dependencies keep the order
    // they were declared in, d, b.
    BundleManifest m({{"a", {"d", "b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {}}, {"e", {"ghost"}}});
    EXPECT_EQ(m.getAllDependencies("a"), (std::vector<std::string>{"b", "c", "d"})); // the cycle back to a ends
    EXPECT_EQ(m.getAllDependencies("d"), std::vector<std::string>{});
    // 'ghost' has no entry of its own in the manifest but is still reported as a dependency.
    EXPECT_EQ(m.getAllDependencies("e"), std::vector<std::string>{"ghost"});
    EXPECT_EQ(m.getAllDependencies("unknown"), std::vector<std::string>{});
    EXPECT_EQ(m.getDirectDependencies("a"), (std::vector<std::string>{"d", "b"}));

    auto back = BundleManifest::parse(m.toJson());
    EXPECT_EQ(back->getAllAssetBundles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(back->getAllDependencies("a"), m.getAllDependencies("a"));
    // Valid JSON, but a list where toJson's form is expected, so parsing throws rather than
    // returning an empty manifest.
    EXPECT_THROW(BundleManifest::parse("[1, 2]"), std::runtime_error);
}

namespace {

// Has one field for each way a template can refer to an asset: icon comes from another bundle,
// notes from the template's own.
struct Badge : Component {
    std::shared_ptr<Sprite> icon;
    std::shared_ptr<TextAsset> notes;
};

// Registers Badge and prepares the bytes of a bundle whose template uses it. The type and field
// names given to the registry must match those in the template's JSON, and must be registered
// before anything is instantiated.
struct BundleTemplateTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        ComponentRegistry::add<Badge>("Badge").field("icon", &Badge::icon).field("notes", &Badge::notes);
        BundleWriter w("login");
        w.add("Login", "template", R"({"name": "Login", "components": [{"type": "Badge",
            "icon": {"asset": "icon", "bundle": "common"}, "notes": {"asset": "notes.txt"}}]})");
        w.add("notes.txt", "text", "hello");
        login = w.finish();
    }
    std::string login;
};

} // namespace

TEST_F(BundleTemplateTest, TemplateReferencesResolveOrStayEmptyWithAWarning)
{
    {
        auto bundle = AssetBundle::loadFromMemory(login, "data/login");
        auto tpl = std::dynamic_pointer_cast<Template>(bundle->mainAsset());
        ASSERT_TRUE(tpl);
        // An unresolved reference does not stop the copy from being made: the field stays null and
        // a warning is logged. That differs from a sprite whose texture is missing, where the take
        // itself fails.
        SceneObject* copy = tpl->instantiate();
        ASSERT_TRUE(copy);
        auto* badge = copy->getComponent<Badge>();
        EXPECT_EQ(badge->icon, nullptr);
        EXPECT_EQ(badge->notes->text(), "hello"); // the template's own bundle needs no lookup
        EXPECT_TRUE(log->containsAt(LogLevel::Warning, "no sprite 'icon' in loaded bundle 'common'"));
        bundle->unload(false);
    }

    auto common = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    auto bundle = AssetBundle::loadFromMemory(login, "data/login");
    // The entry is called 'Login'; the typed take ignores case as well.
    auto tpl = bundle->loadAsset<Template>("login");
    SceneObject* copy = tpl->instantiate();
    EXPECT_EQ(copy->getComponent<Badge>()->icon, common->loadAsset<Sprite>("icon"));
}

namespace {

// Bytes this process has read from files so far, by every thread.
uint64_t bytesRead()
{
    // The file consists of pairs such as 'rchar: 1234'. On Linux rchar counts what read calls
    // returned, whether it came from disk or from the page cache, so a warm cache does not hide a
    // read. The result is 0 if the key is not found.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Entries of random bytes (entry i seeded with i + 1) that do not compress, so each is read as
// stored: by default 40 of 100 KB, about 4 MB.
std::string bigBundle(const std::string& name = "big", int count = 40, size_t size = 100 * 1024)
{
    BundleWriter w(name);
    for (int i = 0; i < count; ++i)
        w.add("entry" + std::to_string(i), "text", test::randomBytes(size, unsigned(i + 1)));
    // Two entries that can be read but not decoded. 'hiss' opens with the marker of an Ogg page
    // and goes on with random bytes, so it looks like a sound only at its start.
    w.add("broken", "texture", test::randomBytes(2000, 99));
    w.add("hiss", "audio", "OggS" + test::randomBytes(3000, 98));
    return w.finish();
}

} // namespace

// A bundle was read whole when it was opened: taking one object of 100 KB cost the whole file.
TEST(AssetBundleFileTest, TakingOneObjectReadsTheIndexAndThatObjectOnly)
{
    test::TempDir dir;
    dir.write("big", bigBundle());
    // The baseline is taken before the bundle is opened, so the cost of reading the index is
    // included.
    const uint64_t before = bytesRead();
    auto bundle = AssetBundle::loadFromFile((dir / "big").string());
    ASSERT_TRUE(bundle);
    auto text = bundle->loadAsset<TextAsset>("entry20");
    ASSERT_TRUE(text);
    const uint64_t read = bytesRead() - before;
    EXPECT_EQ(text->bytes(), test::randomBytes(100 * 1024, 21));
    // The limit has room for the index and one payload of 100 KB, but a second payload read
    // alongside would already reach 200 KB and fail.
    EXPECT_LT(read, 200u * 1024) << "bytes read to take one object of a 4 MB bundle";

    // The file stays open while objects are left to take, and closes once every one is settled.
    EXPECT_GE(BundleData::openFileCount(), 1u);
    ScopedLogCapture log;
    // 42 entries less the two that cannot be decoded. Those failures count as settled too,
    // otherwise the file would stay open; the take after it closes has to be served from memory.
    EXPECT_EQ(bundle->loadAllAssets().size(), 40u);
    EXPECT_EQ(BundleData::openFileCount(), 0u);
    EXPECT_EQ(bundle->loadAsset<TextAsset>("entry39")->bytes().size(), 100u * 1024);
}

// A damaged picture or clip was decoded again, and said so again, at every take.
TEST(AssetBundleFileTest, AFailedDecodeIsTriedOncePerLoad)
{
    test::TempDir dir;
    dir.write("big", bigBundle());
    ScopedLogCapture log;
    auto bundle = AssetBundle::loadFromFile((dir / "big").string());
    // The first round has to read both entries; the later ones must answer null from the
    // remembered failure, without reading or logging again.
    for (int take = 0; take < 3; ++take) {
        const uint64_t before = bytesRead();
        EXPECT_EQ(bundle->loadAsset("broken"), nullptr);
        EXPECT_EQ(bundle->loadAsset("hiss"), nullptr);
        if (take > 0) {
            // Reading /proc/self/io itself counts about a hundred bytes; the entries are 2 and 3 KB.
            EXPECT_LT(bytesRead() - before, 1000u) << "take " << take << " read the entries again";
        }
    }
    EXPECT_EQ(log->count("Failed to load asset 'broken' from bundle"), 1u);
    EXPECT_EQ(log->count("Failed to load asset 'hiss' from bundle"), 1u);
    EXPECT_TRUE(log->contains("not a sound that can be read"));

    // A new load of the bundle tries again.
    bundle->unload(false);
    bundle = AssetBundle::loadFromFile((dir / "big").string());
    EXPECT_EQ(bundle->loadAsset("broken"), nullptr);
    EXPECT_EQ(log->count("Failed to load asset 'broken' from bundle"), 2u);
}

TEST(AssetBundleFileTest, DamagedOrChangedFilesFailTheLoadOrTheTakeWithTheReason)
{
    test::TempDir dir;
    const std::string good = bigBundle();
    const std::string path = (dir / "big").string();
    const BundleFile index = BundleFile::parse(good, "big");
    // Entry 39 is the last of the large ones, with only 'broken' and 'hiss' added after it. The
    // reference points into index, which therefore has to stay alive as long as last is used.
    const BundleEntry& last = index.entries()[39];

    // Shorter than the index claims: refused at load, naming the file.
    struct Case {
        const char* what;
        size_t keep;
        const char* expected;
    };
    // The first cut leaves too little even for the index. The second keeps the whole index and ten
    // bytes of entry39, so only comparing the entries' ranges with the file size can reveal it.
    const Case cases[] = {
        {"cut inside the index", 200, "the file may be truncated"},
        {"cut inside the payloads", size_t(last.offset) + 10, "lies past the end of the file"},
    };
    for (const auto& c : cases) {
        dir.write("big", good.substr(0, c.keep));
        std::string error;
        EXPECT_EQ(AssetBundle::loadFromFile(path, &error), nullptr) << c.what;
        EXPECT_NE(error.find("Failed to load bundle '" + path + "'"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }

    // Truncated after it was opened: what still lies in the file is read, the rest fails its take.
    dir.write("big", good);
    auto bundle = AssetBundle::loadFromFile(path);
    ASSERT_TRUE(bundle);
    // Shrinks the file in place, so the bundle's open handle sees the new length. entry0 lies
    // before the cut and still loads, while entry39 has ten bytes left.
    std::filesystem::resize_file(path, last.offset + 10);
    ScopedLogCapture log;
    EXPECT_TRUE(bundle->loadAsset("entry0"));
    EXPECT_EQ(bundle->loadAsset("entry39"), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "entry 'entry39' cannot be read: the file is shorter than when it was opened"))
        << log->lines().back().text;

    // Replaced after it was opened: the open file is still the one whose index was read.
    dir.write("big", good);
    bundle = AssetBundle::loadFromFile(path);
    dir.write("big.new", bigBundle("other"));
    // A rename puts another file under the path without touching the old one, which POSIX systems
    // keep readable for as long as it is open.
    std::filesystem::rename(dir / "big.new", path);
    EXPECT_EQ(bundle->loadAsset<TextAsset>("entry5")->bytes(), test::randomBytes(100 * 1024, 6));
}

TEST(AssetBundleFileTest, OpenFilesAreBoundedAndAReopenedFileMustBeTheSame)
{
    test::TempDir dir;
    const std::string good = bigBundle("big", 4, 20 * 1024); // just big enough to stay open
    // Guards the setup: with a smaller file the bundle would not keep it open, and the counts
    // below would mean nothing.
    ASSERT_GT(good.size(), BundleData::kReadWholeBelow);
    std::vector<AssetBundlePtr> bundles;
    // The loop includes kMaxOpenFiles + 1, so it opens two bundles more than may hold a file: with
    // a limit of 8, i would run from 0 to 9 and make ten.
    for (size_t i = 0; i <= BundleData::kMaxOpenFiles + 1; ++i) {
        dir.write("b" + std::to_string(i), good);
        bundles.push_back(AssetBundle::loadFromFile((dir / ("b" + std::to_string(i))).string()));
        ASSERT_TRUE(bundles.back());
    }
    EXPECT_EQ(BundleData::openFileCount(), BundleData::kMaxOpenFiles);

    // The first two gave their files back; the first opens again, the second was replaced meanwhile.
    dir.write("b1.new", good);
    // The replacement has the same bytes, so neither size nor contents can tell the two files
    // apart.
    std::filesystem::rename(dir / "b1.new", dir / "b1");
    ScopedLogCapture log;
    EXPECT_EQ(bundles[0]->loadAsset<TextAsset>("entry3")->bytes(), test::randomBytes(20 * 1024, 4));
    EXPECT_EQ(bundles[1]->loadAsset("entry3"), nullptr);
    EXPECT_TRUE(log->contains("the file has been replaced or changed since the bundle was opened"));
    // Reopening the first bundle's file must push another one out, and the refused reopening of
    // the second must not leave a file behind.
    EXPECT_EQ(BundleData::openFileCount(), BundleData::kMaxOpenFiles);
    // Dropping the bundles closes their files even though most entries were never taken.
    bundles.clear();
    EXPECT_EQ(BundleData::openFileCount(), 0u);
}
