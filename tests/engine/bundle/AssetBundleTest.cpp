#include "engine/bundle/AssetBundle.h"

#include "BundleFixtures.h"
#include "engine/audio/AudioClip.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Log.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/MainThread.h"
#include "engine/core/Template.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/render/Sprite.h"

#include <gtest/gtest.h>


using namespace nacre;

namespace {

std::string commonBundle()
{
    BundleWriter w("common");
    w.add("Panel", "text", R"({"name": "Panel"})");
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
    WorkerPool::waitIdle();
    MainThread::drain();
}

} // namespace

TEST(AssetBundleTest, NamesMainFirstAndEachKindDecodes)
{
    auto bundle = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "common");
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
    EXPECT_FLOAT_EQ(clip->length(), 0.2f);
    EXPECT_EQ(clip->decode().size(), 4410u * 2);

    // Names also match ignoring case; a second take is the same object.
    auto config = bundle->loadAsset<TextAsset>("config.JSON");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->text(), R"({"speed": 3})");
    EXPECT_EQ(bundle->loadAsset("Config.json"), config);
}

TEST(AssetBundleTest, MissingOrUndecodableObjectsAreLoggedNulls)
{
    ScopedLogCapture log;
    auto bundle = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    EXPECT_EQ(bundle->loadAsset("nothing"), nullptr);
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
        auto hud = AssetBundle::loadFromMemory(hudBytes, "data/hud");
        EXPECT_EQ(hud->loadAsset("badge"), nullptr);
        EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load asset 'badge' from bundle 'data/hud': its texture "
                                                     "is missing: bundle 'common' is not loaded."));
    }

    auto common = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    EXPECT_EQ(AssetBundle::findLoaded("common"), common);
    auto hud = AssetBundle::loadFromMemory(hudBytes, "data/hud");
    auto badge = hud->loadAsset<Sprite>("badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->texture(), common->loadAsset<Texture2D>("icon"));
    EXPECT_EQ(badge->rect(), Rect(0, 0, 4, 3)); // the whole texture by default

    common->unload(false);
    EXPECT_EQ(AssetBundle::findLoaded("common"), nullptr);
    common = AssetBundle::loadFromMemory(commonBundle(), "data/common");
    common.reset(); // a bundle nobody holds is no longer loaded
    EXPECT_EQ(AssetBundle::findLoaded("common"), nullptr);
}

TEST(AssetBundleTest, FileLoadsSyncAndAsync)
{
    test::TempDir dir;
    dir.write("data/common", commonBundle());
    dir.write("data/bad", "NACREBND" + std::string(10, '\0'));

    std::string error;
    EXPECT_EQ(AssetBundle::loadFromFile((dir / "data/missing").string(), &error), nullptr);
    EXPECT_NE(error.find("Failed to load bundle '" + (dir / "data/missing").string() + "': No such file"), std::string::npos) << error;

    auto ok = AssetBundle::loadFromFileAsync((dir / "data/common").string());
    auto bad = AssetBundle::loadFromFileAsync((dir / "data/bad").string());
    EXPECT_FALSE(ok->isDone());
    finishBackgroundWork();
    ASSERT_TRUE(ok->isDone() && bad->isDone());
    ASSERT_TRUE(ok->bundle());
    EXPECT_TRUE(ok->error().empty());
    EXPECT_EQ(ok->bundle()->loadAsset<Texture2D>("icon")->width(), 4);
    EXPECT_EQ(AssetBundle::findLoaded("common"), ok->bundle());
    EXPECT_EQ(bad->bundle(), nullptr);
    EXPECT_NE(bad->error().find("truncated"), std::string::npos) << bad->error();
}

TEST(BundleManifestTest, AllDependenciesAreTransitiveInManifestOrder)
{
    BundleManifest m({{"a", {"d", "b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {}}, {"e", {"ghost"}}});
    EXPECT_EQ(m.getAllDependencies("a"), (std::vector<std::string>{"b", "c", "d"})); // the cycle back to a ends
    EXPECT_EQ(m.getAllDependencies("d"), std::vector<std::string>{});
    EXPECT_EQ(m.getAllDependencies("e"), std::vector<std::string>{"ghost"});
    EXPECT_EQ(m.getAllDependencies("unknown"), std::vector<std::string>{});
    EXPECT_EQ(m.getDirectDependencies("a"), (std::vector<std::string>{"d", "b"}));

    auto back = BundleManifest::parse(m.toJson());
    EXPECT_EQ(back->getAllAssetBundles(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(back->getAllDependencies("a"), m.getAllDependencies("a"));
    EXPECT_THROW(BundleManifest::parse("[1, 2]"), std::runtime_error);
}

namespace {

struct Badge : Component {
    std::shared_ptr<Sprite> icon;
    std::shared_ptr<TextAsset> notes;
};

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
    auto tpl = bundle->loadAsset<Template>("login");
    SceneObject* copy = tpl->instantiate();
    EXPECT_EQ(copy->getComponent<Badge>()->icon, common->loadAsset<Sprite>("icon"));
}
