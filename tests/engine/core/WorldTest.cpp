// Life cycle, destruction, hierarchy and copies of scene objects.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {

// The tests build small object trees in World, run frames and compare the hooks that ran with an
// exact expected list. Recorder appends its tag and the hook's name to this shared list, which
// SetUp empties before each test and which tests empty again to look at a single step. On an
// active object, awake and onEnable run before addComponent returns, so a tag set afterwards shows
// only in later hooks. The copy and template tests use Recorder's fields to check that values and
// references are carried over.
std::vector<std::string> g_events;

// The tag is read when a hook runs, so each event shows the value it had at that moment. The
// default "r" therefore marks hooks that ran before a test set its own tag.
class Recorder : public Behaviour {
public:
    std::string tag = "r";
    int counter = 0;
    Handle<SceneObject> target;
    void awake() override { g_events.push_back(tag + ":awake"); }
    void onEnable() override { g_events.push_back(tag + ":enable"); }
    void start() override { g_events.push_back(tag + ":start"); }
    void update() override { g_events.push_back(tag + ":update"); }
    void lateUpdate() override { g_events.push_back(tag + ":late"); }
    void onDisable() override { g_events.push_back(tag + ":disable"); }
    void onDestroy() override { g_events.push_back(tag + ":destroy"); }
};

// Throws in each frame it is updated. It needs no registration because it is added by type and
// never named in JSON.
class Thrower : public Behaviour {
public:
    void update() override { throw std::runtime_error("boom"); }
};

struct WorldTest : test::EngineFixture {
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The list is global and outlives a test, so leftovers would break the exact comparisons
        // of the next one.
        g_events.clear();
        // The template test's JSON names the component and its fields by these strings.
        ComponentRegistry::add<Recorder>("Recorder")
            .field("tag", &Recorder::tag)
            .field("counter", &Recorder::counter)
            .field("target", &Recorder::target);
    }
    // The tag is set after addComponent, so on an active object awake and enable are recorded
    // under "r". Below an inactive parent both hooks wait, and then carry the given tag.
    Recorder* make(const std::string& name, const std::string& tag, Node* parent = nullptr)
    {
        auto* o = SceneObject::create(name, parent);
        auto* r = o->addComponent<Recorder>();
        r->tag = tag;
        return r;
    }
};

} // namespace

TEST_F(WorldTest, HooksRunInEngineOrder)
{
    auto* o = SceneObject::create("a");
    auto* r = o->addComponent<Recorder>(); // awake and enable run inside the call, tag still "r"
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:awake", "r:enable"}));
    g_events.clear();
    // start runs once, before the first update, so two frames give one start and two pairs of
    // update and late.
    frames(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:start", "r:update", "r:late", "r:update", "r:late"}));
    g_events.clear();
    // The frame run while disabled adds no update or late, and enabling again repeats neither
    // awake nor start.
    r->setEnabled(false);
    frames(1);
    r->setEnabled(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:disable", "r:enable"}));
}

TEST_F(WorldTest, InactiveObjectWakesOnActivation)
{
    auto* parent = SceneObject::create("p");
    // The parent must be inactive before the child is made, or the child would wake inside
    // addComponent.
    parent->setActive(false);
    make("c", "c", &parent->node());
    EXPECT_TRUE(g_events.empty());
    parent->setActive(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"c:awake", "c:enable"}));
    g_events.clear();
    parent->setActive(false);
    EXPECT_EQ(g_events, (std::vector<std::string>{"c:disable"}));
}

TEST_F(WorldTest, DestroyIsDeferredToEndOfFrameAndTakesChildren)
{
    Recorder* p = make("p", "p");
    Recorder* c = make("c", "c", &p->node());
    // The handles are taken while both objects live; after the destruction p and c dangle and only
    // the handles may be asked.
    Handle<SceneObject> hp(p->sceneObject()), hc(c->sceneObject());
    frames(1);
    g_events.clear();
    // destroy only marks the object here. The handle stays valid, no hook runs yet, and the next
    // frame still updates both objects before they go.
    World::get().destroy(p->sceneObject());
    World::get().destroy(p->sceneObject()); // second call ignored
    EXPECT_TRUE(hp);
    EXPECT_TRUE(g_events.empty());
    frames(1);
    EXPECT_FALSE(hp);
    EXPECT_FALSE(hc);
    // Updates of this frame ran, then everything disabled, then destroyed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"p:update", "c:update", "p:late", "c:late", "p:disable", "c:disable",
                                                  "p:destroy", "c:destroy"}));
    EXPECT_EQ(World::get().objectCount(), 0u);
}

TEST_F(WorldTest, ThrowingBehaviourIsLoggedAndFrameGoesOn)
{
    SceneObject::create("bad")->addComponent<Thrower>();
    make("good", "g");
    frames(2);
    // The error is logged once per frame, which also shows that the component is not disabled
    // after it throws.
    EXPECT_EQ(log->count("boom"), 2u);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "g:update"), 2);
}

TEST_F(WorldTest, FindByNameAndPath)
{
    auto* root = SceneObject::create("Canvas");
    auto* a = SceneObject::create("layer1", &root->node());
    SceneObject::create("x", &a->node());
    auto* dup = SceneObject::create("layer1", &root->node());
    SceneObject::create("y", &dup->node());
    EXPECT_EQ(World::get().find("layer1"), a);
    EXPECT_EQ(root->node().find("layer1/x")->sceneObject()->name(), "x");
    // The path goes into the first "layer1", which has only x, and does not turn back to try the
    // second one, where y is.
    EXPECT_EQ(root->node().find("layer1/y"), nullptr); // first child of a name wins
    a->setActive(false);
    EXPECT_EQ(World::get().find("layer1"), dup); // only active objects are found
}

TEST_F(WorldTest, SetParentKeepsOrResetsWorldPlacement)
{
    auto* a = SceneObject::create("a");
    a->node().setLocalPosition({10, 0, 0});
    a->node().setLocalScale({2, 2, 2});
    auto* b = SceneObject::create("b");
    b->node().setLocalPosition({12, 4, 0});
    // With true the world placement is kept, so the local values are worked out from the parent at
    // x 10 with scale 2: (12 - 10) / 2 = 1 for the position and 1 / 2 = 0.5 for the scale.
    b->node().setParent(&a->node(), true);
    EXPECT_NEAR(b->node().position().x, 12, 1e-4);
    EXPECT_NEAR(b->node().localPosition().x, 1, 1e-4);
    EXPECT_NEAR(b->node().localScale().x, 0.5, 1e-4);
    auto* c = SceneObject::create("c");
    c->node().setLocalPosition({1, 1, 0});
    // With false the local values are kept, and the object moves in the world: 10 + 1 * 2 = 12.
    c->node().setParent(&a->node(), false);
    EXPECT_NEAR(c->node().position().x, 12, 1e-4);
    // c is already a child of a, so a cannot go below it. The call leaves a without a parent and
    // logs an error.
    a->node().setParent(&c->node()); // a cycle is refused
    EXPECT_EQ(a->node().parent(), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "its own descendant"));
}

TEST_F(WorldTest, InstantiateCopiesDeeplyAndRemapsInternalReferences)
{
    Recorder* root = make("root", "orig");
    Recorder* child = make("child", "orig-child", &root->node());
    auto* outside = SceneObject::create("outside");
    root->counter = 7;
    // One reference points inside the tree that is copied and the other outside it, which is what
    // separates the two cases checked after the copy.
    root->target = child->sceneObject();
    child->target = outside;
    root->node().setLocalPosition({3, 4, 0});

    SceneObject* copy = instantiate(*root->sceneObject());
    auto* rc = copy->getComponent<Recorder>();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->counter, 7);
    EXPECT_EQ(rc->tag, "orig");
    Node* copyChild = copy->node().find("child");
    ASSERT_NE(copyChild, nullptr);
    EXPECT_EQ(rc->target.get(), copyChild->sceneObject()); // inside the copy: remapped
    EXPECT_EQ(copyChild->sceneObject()->getComponent<Recorder>()->target.get(), outside); // outside: kept
    EXPECT_EQ(copy->node().localPosition(), (Vector3{3, 4, 0}));

    // Changes to the copy must not reach the original.
    rc->counter = 99;
    copyChild->sceneObject()->setName("renamed");
    EXPECT_EQ(root->counter, 7);
    EXPECT_EQ(child->sceneObject()->name(), "child");
    // Takes effect inside the call, unlike destroy, so the copy can be checked at once for
    // anything it still shared with the original.
    World::get().destroyImmediate(root->sceneObject());
    EXPECT_NE(copy->getComponent<Recorder>(), nullptr);
}

TEST_F(WorldTest, TemplateWakesOnlyAfterAllFieldsAreSet)
{
    // "T/C" is a path that starts at the template's own root, and C is described only after the
    // component that refers to it.
    std::string json = R"({"name":"T","components":[{"type":"Recorder","tag":"t","target":{"object":"T/C"}}],
        "children":[{"name":"C","components":[{"type":"Recorder","tag":"c"}]}]})";
    std::string error;
    auto t = Template::parse(json, {"t.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    SceneObject* o = t->instantiate();
    ASSERT_NE(o, nullptr);
    // Even awake carries the tags from the JSON, not "r", so the fields were set before any hook
    // ran. The parent wakes before its child.
    EXPECT_EQ(g_events, (std::vector<std::string>{"t:awake", "t:enable", "c:awake", "c:enable"}));
    EXPECT_EQ(o->getComponent<Recorder>()->target.get(), o->node().find("C")->sceneObject());
    // Two objects now have the path T/C. The second instance must refer to its own C, which a
    // search by name through the whole world could not ensure.
    SceneObject* second = t->instantiate();
    EXPECT_NE(second, o);
    EXPECT_EQ(second->getComponent<Recorder>()->target.get(), second->node().find("C")->sceneObject());
}
