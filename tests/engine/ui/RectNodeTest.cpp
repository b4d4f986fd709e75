/*
 * Checks the arithmetic that turns anchors, pivot, anchored position and size delta into a placed
 * rect, and the reverse path from a position back to an anchored position. Tests hang rects under
 * a 400 x 200 parent centred on the origin, change one thing, and compare world corners, which are
 * ordered lower-left, upper-left, upper-right, lower-right. Because the parent is unrotated and
 * its pivot sits at the origin, local and world coordinates of direct children agree. Later tests
 * cover resizing, reparenting, replacing a plain node, templates and copies.
 */
#include "UiFixture.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"

using namespace nacre;
using namespace nacre::test;

namespace {

class RectNodeTest : public UiFixture {
protected:
    // A 400 x 200 parent centred on the origin: its rect runs from (-200, -100) to (200, 100).
    RectNode* parent = nullptr;
    void SetUp() override
    {
        UiFixture::SetUp();
        parent = rectObject("Parent", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
    }
};

// The first row of vectors is the input and the second the expected result. For the lower-left
// case the anchor is (-200, -100); adding (10, 20) puts the pivot at (-190, -80), and the size
// (30, 40) puts the upper-right corner at (-160, -40). Where anchors are apart, sizeDelta is added
// to the span between them: 400 - 20 = 380 wide in the margin case.
struct LayoutCase {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vector2 localPosition, lowerLeft, upperRight;
};

TEST_F(RectNodeTest, AnchorsPivotAndSizePlaceTheRect)
{
    const LayoutCase cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {0, 0}, {-50, -25}, {50, 25}},
        {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40}, {-190, -80}, {-190, -80}, {-160, -40}},
        {"upper-right corner", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 50}, {190, 90}, {140, 40}, {190, 90}},
        {"stretched with a margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, {0, 0}, {-190, -90}, {190, 90}},
        {"top bar", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 30}, {0, 100}, {-200, 70}, {200, 100}},
        {"stretched, pivot off centre", {0, 0}, {1, 1}, {0, 0}, {5, 5}, {0, 0}, {-195, -95}, {-195, -95}, {205, 105}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RectNode* r = rectObject(c.what, parent, c.anchorMin, c.anchorMax, c.pivot, c.anchoredPosition, c.sizeDelta);
        expectNear(r->localPosition(), c.localPosition);
        auto corners = r->worldCorners();
        expectNear(corners[0], c.lowerLeft);
        expectNear(corners[2], c.upperRight);
        Vector2 size = c.upperRight - c.lowerLeft;
        EXPECT_NEAR(r->rect().width, size.x, 1e-3f);
        // The local rect is measured from the pivot, so its left edge is minus the pivot's share
        // of the width: -50 for the centred case and 0 for a pivot at the left.
        EXPECT_NEAR(r->rect().x, -c.pivot.x * size.x, 1e-3f);
    }
}

TEST_F(RectNodeTest, ParentResizeKeepsAnchoredPositionAndMovesAnchoredChildren)
{
    RectNode* corner = rectObject("Corner", parent, {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 50});
    RectNode* fill = rectObject("Fill", parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // A grandchild, to show that a resize travels through the stretched rect in between and not
    // just to direct children.
    RectNode* inner = rectObject("Inner", fill, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {10, 10});

    parent->setSizeDelta({600, 300});

    EXPECT_EQ(corner->anchoredPosition(), (Vector2{-10, -10}));
    expectNear(corner->worldCorners()[2], {290, 140});
    expectNear(fill->worldCorners()[2], {300, 150});
    expectNear(inner->worldCorners()[3], {300, -150});
    // The plain node view of the local position follows too (scripts and copies read it).
    const Node& asNode = *corner;
    // Reading through the base type must give the updated value without any earlier call having to
    // refresh it.
    expectNear(asNode.localPosition(), {290, 140});
    const Node& innerNode = *inner;
    expectNear(innerNode.localPosition(), {300, -150});
}

TEST_F(RectNodeTest, OffsetsMoveOneCornerOnly)
{
    RectNode* r = rectObject("R", parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // The offsets are distances from the anchor corners: (-200 + 10, -100 + 20) gives the lower
    // left and (200 - 30, 100 - 40) the upper right. Setting the second must leave the first
    // corner in place.
    r->setOffsetMin({10, 20});
    r->setOffsetMax({-30, -40});
    expectNear(r->worldCorners()[0], {-190, -80});
    expectNear(r->worldCorners()[2], {170, 60});
    EXPECT_EQ(r->offsetMin(), (Vector2{10, 20}));
    EXPECT_EQ(r->offsetMax(), (Vector2{-30, -40}));

    // With anchors 400 apart, a width of 100 takes a size delta of -300, so this is not the same
    // as storing 100.
    r->setSizeWithCurrentAnchors(Axis::Horizontal, 100);
    EXPECT_NEAR(r->rect().width, 100, 1e-3f);
}

TEST_F(RectNodeTest, ReparentingKeepsWorldPlacementOrLocalValues)
{
    RectNode* other = rectObject("Other", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1000, 500}, {200, 200});
    RectNode* a = rectObject("A", parent, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40});
    RectNode* b = rectObject("B", parent, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40});
    auto worldBefore = a->worldCorners();

    a->setParent(other, true);
    expectNear(a->worldCorners()[0], worldBefore[0].xy());
    expectNear(a->worldCorners()[2], worldBefore[2].xy());
    // A's lower-left corner stays at (-190, -80), while its new anchor is the other rect's
    // lower-left corner at (1000, 500); the difference is (-1190, -580).
    EXPECT_EQ(a->anchoredPosition(), (Vector2{-1190, -580}));

    b->setParent(other, false);
    EXPECT_EQ(b->anchoredPosition(), (Vector2{10, 20}));
    // Keeping local values moves the rect instead: (1000 + 10, 500 + 20).
    expectNear(b->worldCorners()[0], {1010, 520});
}

TEST_F(RectNodeTest, SettingLocalPositionOrReplacingAPlainNodeDerivesTheAnchoredPosition)
{
    RectNode* r = rectObject("R", parent, {0, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {10, 10});
    r->setLocalPosition({0, 0, 3});
    // The anchor is the parent's lower-left corner, so the parent's centre lies (200, 100) away
    // from it. The depth has no part in anchoring and is kept as given.
    EXPECT_EQ(r->anchoredPosition(), (Vector2{200, 100}));
    EXPECT_EQ(r->localPosition().z, 3);

    SceneObject* plain = SceneObject::create("Plain", parent);
    plain->node().setLocalPosition({5, 6, 0});
    // Adding a RectNode replaces the object's plain node. The position carries over, so with a
    // central pivot the corner is (5 - 50, 6 - 50).
    auto* swapped = plain->addComponent<RectNode>();
    EXPECT_EQ(plain->nodeAs<RectNode>(), swapped);
    expectNear(swapped->localPosition(), {5, 6});
    expectNear(swapped->worldCorners()[0], {-45, -44}); // a new rect is 100 x 100
}

TEST_F(RectNodeTest, TemplatesAndCopiesCarryTheRectFields)
{
    std::string error;
    auto t = Template::parse(R"({"name": "Panel", "node": {"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 0],
        "pivot": [0.5, 0], "anchoredPosition": [0, 12], "sizeDelta": [-40, 60]}})",
                             LoadContext{"panel.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    SceneObject* o = t->instantiate(parent);
    ASSERT_TRUE(o);
    auto* r = o->nodeAs<RectNode>();
    ASSERT_TRUE(r);
    // Width is 400 - 40 = 360, centred. The bottom edge is 12 above the parent's at -100, so -88,
    // and the top is 60 higher at -28.
    expectNear(r->worldCorners()[0], {-180, -88});
    expectNear(r->worldCorners()[2], {180, -28});

    SceneObject* copy = instantiate(*o, parent);
    auto* rc = copy->nodeAs<RectNode>();
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->anchoredPosition(), (Vector2{0, 12}));
    EXPECT_EQ(rc->sizeDelta(), (Vector2{-40, 60}));
    EXPECT_EQ(rc->pivot(), (Vector2{0.5f, 0}));
}

} // namespace
