// Scene files: loading, survival across loads, the loaded notification and bad input.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {

// Each test writes small JSON scene files into the fixture's temporary folder, loads them through
// SceneManager and then inspects the objects in World. SetUp registers Mover by name, so the JSON
// can create one and fill its members by key. loadSceneNow swaps the scene inside the call, while
// loadScene leaves the old one in place until a frame has run. World is shared by the loads of a
// test, so a later load meets whatever an earlier one left there.
enum class Gait { Walk, Run };

// The members differ in type, so a single component takes the loader through several conversions.
// The first test loads 2.5 into speed, which differs from the default of 1, so a skipped field
// would show.
struct Mover : Behaviour {
    float speed = 1;
    int steps = 0;
    Gait gait = Gait::Walk;
    Vector2 dir;
    Color tint;
    bool flag = false;
    Handle<SceneObject> other;
};

struct SceneTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        // These strings are the keys a scene file may use for a Mover. A key outside the list
        // makes the load fail, as the "bogus" case below shows.
        ComponentRegistry::add<Mover>("Mover")
            .field("speed", &Mover::speed)
            .field("steps", &Mover::steps)
            .field("gait", &Mover::gait)
            .field("dir", &Mover::dir)
            .field("tint", &Mover::tint)
            .field("flag", &Mover::flag)
            .field("other", &Mover::other);
    }
    // Returns the full path because loadSceneNow needs it, and because the bad-file test searches
    // the log for that same text.
    std::string scene(const std::string& name, const std::string& body)
    {
        temp->write(name, body);
        return (*temp / name).string();
    }
};

} // namespace

TEST_F(SceneTest, LoadsHierarchyComponentsAndFields)
{
    // The reference to "Root/Kid" stands before Kid in the text, so it can only be resolved once
    // the children exist. The tint has three numbers; the alpha left out becomes 1.
    auto path = scene("a.json", R"({"objects":[
        {"name":"Root","layer":5,"node":{"position":[1,2,3]},
         "components":[{"type":"Mover","speed":2.5,"dir":[1,0],"tint":[1,0,0],"other":{"object":"Root/Kid"}}],
         "children":[{"name":"Kid","active":false}]},
        {"name":"Second"}]})");
    std::vector<int> loaded;
    int id = SceneManager::addLoadedListener([&](int index) { loaded.push_back(index); });
    ASSERT_TRUE(SceneManager::loadSceneNow(path, 3));
    // The listener holds a reference to the local vector, so it has to be removed before the
    // vector goes away.
    SceneManager::removeLoadedListener(id);
    // Exactly one call, carrying the index that was passed to loadSceneNow.
    EXPECT_EQ(loaded, std::vector<int>{3});
    SceneObject* root = World::get().find("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->layer(), 5);
    EXPECT_EQ(root->node().localPosition(), (Vector3{1, 2, 3}));
    auto* m = root->getComponent<Mover>();
    EXPECT_FLOAT_EQ(m->speed, 2.5f);
    EXPECT_EQ(m->tint, (Color{1, 0, 0, 1}));
    EXPECT_EQ(m->other.get()->name(), "Kid");
    // Kid is reached through the handle because World's find passes over inactive objects.
    EXPECT_FALSE(m->other->activeSelf());
    EXPECT_NE(World::get().find("Second"), nullptr);
}

TEST_F(SceneTest, LoadReplacesAllButSurvivors)
{
    auto first = scene("1.json", R"({"objects":[{"name":"Old"},{"name":"Keeper"}]})");
    auto second = scene("2.json", R"({"objects":[{"name":"New"}]})");
    ASSERT_TRUE(SceneManager::loadSceneNow(first, 0));
    World::get().find("Keeper")->dontDestroyOnLoad();
    auto* created = SceneObject::create("Runtime");
    // The child is attached after Keeper was marked and is not marked itself; it survives through
    // its parent.
    SceneObject::create("child", &World::get().find("Keeper")->node());
    // The handle turns false once its object is destroyed, so it can be tested after the load,
    // when the raw pointer may no longer be used.
    Handle<SceneObject> runtime(created);
    ASSERT_TRUE(SceneManager::loadSceneNow(second, 1));
    EXPECT_EQ(World::get().find("Old"), nullptr);
    EXPECT_FALSE(runtime);
    EXPECT_NE(World::get().find("Keeper"), nullptr);
    EXPECT_NE(World::get().find("child"), nullptr);
    EXPECT_NE(World::get().find("New"), nullptr);
    EXPECT_EQ(SceneManager::activeSceneIndex(), 1);
}

TEST_F(SceneTest, BadFilesFailWithFileObjectAndFieldAndKeepTheCurrentScene)
{
    auto good = scene("good.json", R"({"objects":[{"name":"Current"}]})");
    ASSERT_TRUE(SceneManager::loadSceneNow(good, 0));
    // Each body must make the load fail, and expect is a piece of the error text, not the whole
    // message.
    struct Case {
        const char* body;
        const char* expect;
    } cases[] = {
        {R"({"objects":[{"name":"A",)", "broken JSON"},
        {R"({"objects":[{"name":"A","children":[{"name":"B","components":[{"type":"Nope"}]}]}]})",
         "object 'A/B', unknown component type 'Nope'"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","speed":"fast"}]}]})",
         "object 'A', component 'Mover', field 'speed': expected a number, got a string"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","tint":[1]}]}]})", "field 'tint'"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","bogus":1}]}]})", "unknown field 'bogus'"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","other":{"object":"A/Missing"}}]}]})",
         "no object 'A/Missing'"},
        {R"({"things":[]})", "\"objects\" array"},
        // Out of range: the conversion itself was undefined, or the JSON library's exception
        // escaped the loader.
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","speed":1e999}]}]})", "broken JSON"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","steps":1e300}]}]})",
         "field 'steps': 1e+300 is out of range for an integer field"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","steps":-2147483649}]}]})", "out of range"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","gait":-1e20}]}]})",
         "field 'gait': -1e+20 is out of range"},
        {R"({"objects":[{"name":"A","layer":4294967296}]})", "field 'layer': expected an integer"},
        {R"({"objects":[{"name":"A","components":[{"type":"Mover","tint":{"asset":"x","bundle":5}}]}]})",
         "the reference's \"bundle\" must be a string"},
    };
    int i = 0;
    for (auto& c : cases) {
        // Without this, an error logged for an earlier case could satisfy the checks of this one.
        log->clear();
        // The counter gives each case its own file (bad0.json, bad1.json and so on), so finding
        // the path in the log proves that the message names this file.
        auto path = scene("bad" + std::to_string(i++) + ".json", c.body);
        EXPECT_FALSE(SceneManager::loadSceneNow(path, 1)) << c.body;
        EXPECT_TRUE(log->containsAt(LogLevel::Error, c.expect)) << c.body;
        EXPECT_TRUE(log->contains(path)) << c.body;
        // A failed load must change nothing: the old scene stays, and no half-built "A" is left
        // behind, even where the fault sits in a child or a component of A.
        EXPECT_NE(World::get().find("Current"), nullptr) << c.body;
        EXPECT_EQ(World::get().find("A"), nullptr) << c.body;
    }
    EXPECT_FALSE(SceneManager::loadSceneNow((*temp / "missing.json").string(), 1));

    // A dump of a number no integer can hold writes it as a number (its integer test was undefined).
    auto* m = World::get().find("Current")->addComponent<Mover>();
    // 3e38 still fits a float, whose limit is about 3.4e38, but is far beyond a 64-bit integer.
    // Only the exponent is searched for, so the digits before it may be rounded either way.
    m->speed = 3e38f;
    EXPECT_NE(dumpObject(*m->sceneObject()).find("e+38"), std::string::npos);
}

TEST_F(SceneTest, DeferredLoadHappensAtEndOfFrame)
{
    auto a = scene("a.json", R"({"objects":[{"name":"A"}]})");
    auto b = scene("b.json", R"({"objects":[{"name":"B"}]})");
    ASSERT_TRUE(SceneManager::loadSceneNow(a, 0));
    // This only asks for the load: A is still found right after the call, and the swap to B shows
    // once the frame has run.
    SceneManager::loadScene(b, 1);
    EXPECT_NE(World::get().find("A"), nullptr);
    frames(1);
    EXPECT_EQ(World::get().find("A"), nullptr);
    EXPECT_NE(World::get().find("B"), nullptr);
}
