#include "shell/assets/AssetManager.h"

#include "AssetFixture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

#include <filesystem>
#include <random>
#include <stdexcept>

using namespace nacre;
using test::AssetFixture;
namespace fs = std::filesystem;

namespace {

class AssetLoadersTest : public AssetFixture {
protected:
    int rootsNamed(const std::string& name)
    {
        int n = 0;
        for (SceneObject* o : World::get().roots())
            n += o->name() == name && !o->destroyPending();
        return n;
    }
};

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
    frames(3);
    EXPECT_EQ(rootsNamed("Bag"), 4);
}

TEST_F(AssetLoadersTest, ObjectLoaderCallsNothingForAFailedBundleAndNoneForANonTemplate)
{
    BundleWriter w("picture");
    w.add("pic", "texture", test::pngBytes(2, 2));
    writeFile(packagedFile("picture"), w.finish());
    writeFile(packagedFile("empty"), BundleWriter("empty").finish());

    int missingCalls = 0, emptyCalls = 0, pictureCalls = 0;
    SceneObject* picture = reinterpret_cast<SceneObject*>(1);
    manager().LoadGameObjectAsync("missing", [&](SceneObject*) { ++missingCalls; });
    manager().LoadGameObjectAsync("empty", [&](SceneObject*) { ++emptyCalls; });
    manager().LoadGameObjectAsync("picture", [&](SceneObject* o) {
        ++pictureCalls;
        picture = o;
    });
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
    AssetManager::WriteFile(path, noise(100000));
    AssetManager::WriteFile(path, "1.3");
    WorkerPool::waitIdle();
    EXPECT_EQ(test::readFile(path), "1.3");
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);

    // A file where a folder must go: an error, and nothing written.
    writeFile((temp->path() / "blocker").string(), "x");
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
    const Case cases[] = {{"empty", 0}, {"one chunk", 1000}, {"past one buffer", 5 * 1024 * 1024 + 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = noise(c.size);
        std::string source = (temp->path() / "src.bin").string(), target = (temp->path() / "dst.bin").string();
        writeFile(source, bytes);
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
    EXPECT_FALSE(fs::exists(temp->path() / "out.bin"));
    EXPECT_THROW(AssetManager::FileCopy((temp->path() / "src.bin").string(), (temp->path() / "no" / "dir.bin").string()),
                 std::runtime_error);
}
