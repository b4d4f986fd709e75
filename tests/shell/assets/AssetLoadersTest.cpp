/*
 * Requests objects and sprites from bundles that each test writes itself, then steps frames until
 * the callbacks have filled local variables, and checks what arrived. The load tests share one
 * path: write a bundle, call a loader on the manager, run frames, inspect the captured result.
 * Where no callback is expected, a fixed number of frames stands in for the wait. The static
 * helpers for writing and copying files and for sizing images are called directly, and a written
 * file is read back only after the worker pool has gone idle.
 */
#include "shell/assets/AssetManager.h"

#include "AssetFixture.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"

#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

using namespace nacre;
using test::AssetFixture;
namespace fs = std::filesystem;

namespace {

class AssetLoadersTest : public AssetFixture {
protected:
    // An atlas with each kind of object the sprite routine meets.
    void packAtlas()
    {
        // The two images differ in size, 4 by 2 and 3 by 5, so a rect in a result shows which one
        // it came from. "coin" holds PNG bytes stored as text, and "junk" is text that no image
        // decoder accepts.
        BundleWriter w("atlas_bag");
        w.add("sheet", "texture", test::pngBytes(4, 2));
        w.add("sword", "sprite", R"({"texture": "sheet", "rect": [0, 0, 2, 2], "pixelsPerUnit": 10})");
        w.add("coin", "text", test::pngBytes(3, 5));
        w.add("junk", "text", "not an image");
        writeFile(packagedFile("atlas_bag"), w.finish());
    }
    // An image that shows a sprite of 50 pixels per unit with a border.
    Image* shownImage()
    {
        auto* img = SceneObject::create("Icon", nullptr, std::make_unique<RectNode>())->addComponent<Image>();
        // The 50 pixels per unit and the border 1, 2, 3, 4 are expected back on a sprite converted
        // from a texture. The pivot of 0.5 is not: converted sprites get 0, 0.
        img->setSprite(Sprite::create(std::make_shared<Texture2D>(8, 8), {0, 0, 8, 8}, {0.5f, 0.5f}, 50, {1, 2, 3, 4}));
        return img;
    }
    // Objects marked for destruction can still be listed among the roots, so they are left out of
    // the count.
    int rootsNamed(const std::string& name)
    {
        int n = 0;
        for (SceneObject* o : World::get().roots())
            n += o->name() == name && !o->destroyPending();
        return n;
    }
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of a random number, so zero bytes and line ends occur too.
std::string noise(size_t n)
{
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

} // namespace

TEST_F(AssetLoadersTest, ObjectLoadersHandACopyOfTheMainObjectWhateverTheCaseOrType)
{
    packBundle("ui_bag", "Bag");
    std::vector<SceneObject*> got;
    GameObjectLoaded receive = [&](SceneObject* o) { got.push_back(o); };
    // Three spellings of one name must end at the same handle, which the list size of 1 below
    // confirms. Folding the case is the work of these loaders, since LoadAsset itself compares
    // names exactly.
    manager().LoadGameObjectAsync("UI_Bag", receive);
    manager().LoadBattleEffect("ui_bag", receive);
    manager().LoadGameObjectAsync("ui_BAG", receive, "anything");
    EXPECT_TRUE(got.empty()); // the routine waits at least a frame for its batch
    ASSERT_TRUE(framesUntil([&] { return got.size() == 3; }));
    for (SceneObject* o : got) {
        ASSERT_TRUE(o);
        EXPECT_EQ(o->name(), "Bag");
        EXPECT_FALSE(o->node().parent());
    }
    EXPECT_NE(got[0], got[1]);
    EXPECT_EQ(manager().loadedList().size(), 1u); // one bundle, loaded once

    // Without a function the copy is made all the same.
    manager().LoadGameObjectAsync("ui_bag", nullptr);
    // With no function to report back there is nothing to wait on, so a fixed number of frames
    // runs.
    frames(3);
    // The three copies handed out above are still roots, and this call adds the fourth.
    EXPECT_EQ(rootsNamed("Bag"), 4);
}

TEST_F(AssetLoadersTest, ObjectLoaderCallsNothingForAFailedBundleAndNoneForANonTemplate)
{
    // A reference into a bundle that is not loaded leaves the field empty, with a warning.
    BundleWriter orphan("orphan");
    orphan.add("Badge", "template",
               R"({"name": "Badge", "node": {"type": "RectNode"},
                   "components": [{"type": "Image", "sprite": {"asset": "star", "bundle": "not_loaded"}}]})");
    writeFile(packagedFile("orphan"), orphan.finish());
    SceneObject* badge = nullptr;
    manager().LoadGameObjectAsync("orphan", [&](SceneObject* o) { badge = o; });
    ASSERT_TRUE(framesUntil([&] { return badge != nullptr; }));
    ASSERT_TRUE(badge->getComponent<Image>());
    EXPECT_FALSE(badge->getComponent<Image>()->sprite());
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "not_loaded"));

    BundleWriter w("picture");
    w.add("pic", "texture", test::pngBytes(2, 2));
    writeFile(packagedFile("picture"), w.finish());
    writeFile(packagedFile("empty"), BundleWriter("empty").finish());

    int missingCalls = 0, emptyCalls = 0, pictureCalls = 0;
    // A non-null start value that is never dereferenced: only the callback can turn it into null,
    // so the check at the end proves that null was really passed.
    SceneObject* picture = reinterpret_cast<SceneObject*>(1);
    manager().LoadGameObjectAsync("missing", [&](SceneObject*) { ++missingCalls; });
    manager().LoadGameObjectAsync("empty", [&](SceneObject*) { ++emptyCalls; });
    manager().LoadGameObjectAsync("picture", [&](SceneObject* o) {
        ++pictureCalls;
        picture = o;
    });
    // Two of the three callbacks must never run, so the test cannot wait for them and gives all
    // three requests the same five frames.
    frames(5);
    EXPECT_EQ(missingCalls, 0);
    EXPECT_EQ(emptyCalls, 0);
    EXPECT_EQ(pictureCalls, 1);
    EXPECT_EQ(picture, nullptr);
}

TEST_F(AssetLoadersTest, WriteFileMakesMissingFoldersAndTheLatestWriteWins)
{
    std::string path = (temp->path() / "deep" / "er" / "version.txt").string();
    AssetManager::WriteFile(path, "1.2");
    // The long write sits between two short ones. If writes finished out of order, or a short one
    // left the tail of the long one in place, the file would not read exactly "1.3".
    AssetManager::WriteFile(path, noise(100000));
    AssetManager::WriteFile(path, "1.3");
    WorkerPool::waitIdle();
    EXPECT_EQ(test::readFile(path), "1.3");
    // Counts the entries of the folder: one means that no helper file was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);

    // A file where a folder must go: an error, and nothing written.
    writeFile((temp->path() / "blocker").string(), "x");
    // "blocker" is a regular file, so "sub" cannot be created below it. The second path has the
    // file as its direct parent. Both errors must leave the call itself and not be lost on a
    // worker.
    std::string blocked = (temp->path() / "blocker" / "sub" / "f.txt").string();
    EXPECT_THROW(AssetManager::WriteFile(blocked, "data"), std::runtime_error);
    EXPECT_THROW(AssetManager::WriteFile((temp->path() / "blocker" / "f.txt").string(), "data"), std::runtime_error);
    WorkerPool::waitIdle();
    EXPECT_EQ(test::readFile((temp->path() / "blocker").string()), "x");
}

TEST_F(AssetLoadersTest, FileCopyCopiesEverySizeAndNamesWhatIsMissing)
{
    struct Case {
        const char* what;
        size_t size;
    };
    // The last size is 5242897 bytes. The odd 17 at the end makes the final piece a partial one
    // for any buffer of an even size.
    const Case cases[] = {{"empty", 0}, {"one chunk", 1000}, {"past one buffer", 5 * 1024 * 1024 + 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = noise(c.size);
        std::string source = (temp->path() / "src.bin").string(), target = (temp->path() / "dst.bin").string();
        writeFile(source, bytes);
        // The old target has 38 characters, so for the empty source the copy must cut the file
        // down to 0 bytes, not merely write over its start.
        writeFile(target, "old contents, longer than some sources");
        AssetManager::FileCopy(source, target);
        EXPECT_TRUE(test::readFile(target) == bytes);
    }

    std::string missing = (temp->path() / "nope.bin").string();
    try {
        AssetManager::FileCopy(missing, (temp->path() / "out.bin").string());
        ADD_FAILURE() << "no error for a missing source";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    // A failed copy must not leave an empty target that could pass for a real file.
    EXPECT_FALSE(fs::exists(temp->path() / "out.bin"));
    // The source still exists from the last round of the loop, so the missing folder is the only
    // reason to throw. Unlike WriteFile, FileCopy makes no folders.
    EXPECT_THROW(AssetManager::FileCopy((temp->path() / "src.bin").string(), (temp->path() / "no" / "dir.bin").string()),
                 std::runtime_error);
}

TEST_F(AssetLoadersTest, SpriteRoutineHandsOverSpritesAndConvertsTexturesAndImageText)
{
    packAtlas();
    Image* img = shownImage();
    SpritePtr shown = img->sprite();
    std::map<std::string, AssetPtr> got;
    // The name is captured by value because the callbacks run in later frames, when the loop
    // variable is gone.
    for (const char* name : {"sheet", "sword", "coin", "junk", "nothing"})
        manager().LoadAssetSpriteSync(img, "Atlas_Bag", name, [&, name](const std::vector<AssetPtr>& result) {
            ASSERT_EQ(result.size(), 1u);
            got[name] = result[0];
        });
    // "nothing" counts as well: its callback stores a null pointer under its name, which still
    // adds an entry to the map.
    ASSERT_TRUE(framesUntil([&] { return got.size() == 5; }));
    EXPECT_EQ(img->sprite(), shown); // the routine never puts the sprite on the image

    auto sheet = std::dynamic_pointer_cast<Sprite>(got["sheet"]);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name(), "sheet");
    EXPECT_EQ(sheet->rect(), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(sheet->pivot(), (Vector2{0, 0}));
    EXPECT_EQ(sheet->pixelsPerUnit(), 50);
    EXPECT_EQ(sheet->border(), (Vector4{1, 2, 3, 4}));

    auto sword = std::dynamic_pointer_cast<Sprite>(got["sword"]);
    ASSERT_TRUE(sword);
    EXPECT_EQ(sword->pixelsPerUnit(), 10); // stored sprites come as they are
    EXPECT_EQ(sword->rect(), (Rect{0, 0, 2, 2}));

    // Image text takes nothing from the shown sprite: the scale is the default, the border is zero
    // and the name stays empty, whereas the texture above took its scale and border from the
    // image.
    auto coin = std::dynamic_pointer_cast<Sprite>(got["coin"]);
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->rect(), (Rect{0, 0, 3, 5}));
    EXPECT_EQ(coin->pivot(), (Vector2{0, 0}));
    EXPECT_EQ(coin->pixelsPerUnit(), Sprite::kDefaultPixelsPerUnit);
    EXPECT_EQ(coin->border(), (Vector4{}));
    EXPECT_EQ(coin->name(), "");

    auto junk = std::dynamic_pointer_cast<Sprite>(got["junk"]); // no image: an empty sprite all the same
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->size(), (Vector2{0, 0}));
    EXPECT_FALSE(got["nothing"]);
    EXPECT_FALSE(log->containsAt(LogLevel::Error, "nothing"));

    // Everything is loaded now: the answer comes before the call returns.
    AssetPtr again;
    manager().LoadAssetSpriteSync(img, "atlas_bag", "sword", [&](const std::vector<AssetPtr>& r) { again = r[0]; });
    EXPECT_EQ(again, got["sword"]);
}

TEST_F(AssetLoadersTest, SpriteRoutineEndsSilentlyWithoutAtlasOrWithoutAShownSprite)
{
    packAtlas();
    auto* blank = SceneObject::create("Blank", nullptr, std::make_unique<RectNode>())->addComponent<Image>();
    int calls = 0;
    auto count = [&](const std::vector<AssetPtr>&) { ++calls; };
    manager().LoadAssetSpriteSync(shownImage(), "missing_atlas", "sheet", count);
    manager().LoadAssetSpriteSync(blank, "atlas_bag", "sheet", count);
    manager().LoadAssetSpriteSync(nullptr, "atlas_bag", "sheet", count);
    manager().LoadAssetSpriteSync(nullptr, "atlas_bag", "sword", count); // no conversion: no image needed
    // Only the last request may answer. The first has no atlas, and the next two ask for a
    // texture, whose conversion needs a sprite already shown on an image.
    frames(5);
    EXPECT_EQ(calls, 1);
}

TEST_F(AssetLoadersTest, SetNativeSizeSizesImagesOnly)
{
    Image* img = shownImage();
    AssetManager::SetNativeSize(img);
    EXPECT_EQ(img->rectNode()->sizeDelta(), img->sprite()->size() / img->pixelsPerUnit());
    auto* plain = SceneObject::create("Plain", nullptr, std::make_unique<RectNode>());
    // An object without an image, its node and null are all accepted and change nothing, so the
    // node keeps its 100 by 100.
    AssetManager::SetNativeSize(plain);
    AssetManager::SetNativeSize(&plain->node());
    AssetManager::SetNativeSize(nullptr);
    EXPECT_EQ(plain->nodeAs<RectNode>()->sizeDelta(), (Vector2{100, 100}));
}
