#include "engine/ui/RectNode.h"

namespace nacre {

namespace {
// Bumped whenever a rect node is attached, moved or destroyed: a child slot that held one node
// may now hold another at the same address.
uint64_t g_structureGeneration = 1;
Vector2 lerp(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }
} // namespace

RectNode::~RectNode() { ++g_structureGeneration; }

const std::vector<RectNode*>& RectNode::rectChildren() const
{
    const auto& kids = children();
    if (m_childGeneration != g_structureGeneration || kids != m_childKeys) {
        m_childKeys = kids;
        m_rectChildren.resize(kids.size());
        for (size_t i = 0; i < kids.size(); ++i)
            m_rectChildren[i] = dynamic_cast<RectNode*>(kids[i]);
        m_childGeneration = g_structureGeneration;
    }
    return m_rectChildren;
}

RectNode* RectNode::rectParent() const
{
    // Pointer compare first: the cast only runs when the parent really changed.
    if (parent() != m_parentSeen) {
        m_parentSeen = parent();
        m_rectParent = dynamic_cast<RectNode*>(const_cast<Node*>(m_parentSeen));
    }
    return m_rectParent;
}

Rect RectNode::rect() const
{
    if (m_rectDirty) {
        Vector2 parentSize;
        if (RectNode* p = rectParent())
            parentSize = rectSize(p->rect());
        Vector2 size = parentSize.scale(m_anchorMax - m_anchorMin) + m_sizeDelta;
        m_rect = {-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y};
        m_rectDirty = false;
    }
    return m_rect;
}

Vector2 RectNode::anchorReference() const
{
    RectNode* p = rectParent();
    if (!p)
        return {};
    Rect pr = p->rect();
    return rectMin(pr) + rectSize(pr).scale(lerp(m_anchorMin, m_anchorMax, m_pivot));
}

Vector3 RectNode::computeLocalPosition() const
{
    Vector2 xy = anchorReference() + m_anchoredPosition;
    return {xy.x, xy.y, m_z};
}

Vector3 RectNode::localPosition() const { return computeLocalPosition(); }

Affine RectNode::localAffine() const
{
    Quaternion q = localRotation();
    if (!q.isIdentity())
        return Affine::trs(computeLocalPosition(), q, localScale());
    // Most UI elements are not rotated: skip the rotation of the three axes.
    Affine a;
    Vector3 s = localScale();
    a.m[0] = s.x, a.m[4] = s.y, a.m[8] = s.z;
    a.t = computeLocalPosition();
    return a;
}

void RectNode::onHierarchyChanged()
{
    m_rectDirty = true;
    if (parent() != m_parentSeen)
        rectParent(); // a replaced parent node tells its children only through this call
}

void RectNode::changed(bool sizeChanged)
{
    m_rectDirty = true;
    m_mirror = computeLocalPosition();
    Node::setLocalPosition(m_mirror); // also marks this subtree dirty
    if (sizeChanged)
        syncChildren();
}

// Children's local positions depend on this rect; keep their stored copies in step. A child's
// own children only move if the child's size changed too.
void RectNode::syncChildren()
{
    for (RectNode* r : rectChildren()) {
        if (!r)
            continue;
        r->m_rectDirty = true;
        Vector3 now = r->computeLocalPosition();
        if (!(now == r->Node::localPosition())) {
            r->m_mirror = now;
            r->Node::setLocalPosition(now);
        }
        if (r->sizeFollowsParent())
            r->syncChildren();
    }
}

void RectNode::onParentSet()
{
    // The base wrote a new local position when the move kept the world placement (or when this
    // node replaced a plain one); derive the anchored position from it. Otherwise the anchored
    // position carries over, as the local values of a moved element should.
    ++g_structureGeneration;
    Vector3 stored = Node::localPosition();
    if (!(stored == m_mirror)) {
        m_rectDirty = true;
        m_anchoredPosition = stored.xy() - anchorReference();
        m_z = stored.z;
    }
    changed(true);
}

void RectNode::setLocalPosition(Vector3 p)
{
    m_anchoredPosition = p.xy() - anchorReference();
    m_z = p.z;
    changed(false);
}

void RectNode::setAnchorMin(Vector2 v) { setAnchors(v, m_anchorMax); }
void RectNode::setAnchorMax(Vector2 v) { setAnchors(m_anchorMin, v); }

void RectNode::setAnchors(Vector2 min, Vector2 max)
{
    if (min == m_anchorMin && max == m_anchorMax)
        return;
    m_anchorMin = min;
    m_anchorMax = max;
    changed(true);
}

void RectNode::setPivot(Vector2 v)
{
    if (v == m_pivot)
        return;
    m_pivot = v;
    changed(true);
}

void RectNode::setAnchoredPosition(Vector2 v)
{
    if (v == m_anchoredPosition)
        return;
    m_anchoredPosition = v;
    changed(false);
}

void RectNode::setSizeDelta(Vector2 v)
{
    if (v == m_sizeDelta)
        return;
    m_sizeDelta = v;
    changed(true);
}

Vector2 RectNode::offsetMin() const { return m_anchoredPosition - m_sizeDelta.scale(m_pivot); }

Vector2 RectNode::offsetMax() const
{
    return m_anchoredPosition + m_sizeDelta.scale(Vector2{1, 1} - m_pivot);
}

void RectNode::setOffsetMin(Vector2 v)
{
    Vector2 delta = v - offsetMin();
    m_sizeDelta = m_sizeDelta - delta;
    m_anchoredPosition = m_anchoredPosition + delta.scale(Vector2{1, 1} - m_pivot);
    changed(true);
}

void RectNode::setOffsetMax(Vector2 v)
{
    Vector2 delta = v - offsetMax();
    m_sizeDelta = m_sizeDelta + delta;
    m_anchoredPosition = m_anchoredPosition + delta.scale(m_pivot);
    changed(true);
}

void RectNode::setSizeWithCurrentAnchors(Axis axis, float size)
{
    Vector2 parentSize;
    if (RectNode* p = rectParent())
        parentSize = rectSize(p->rect());
    Vector2 d = m_sizeDelta;
    if (axis == Axis::Horizontal)
        d.x = size - parentSize.x * (m_anchorMax.x - m_anchorMin.x);
    else
        d.y = size - parentSize.y * (m_anchorMax.y - m_anchorMin.y);
    setSizeDelta(d);
}

std::array<Vector3, 4> RectNode::localCorners() const
{
    Rect r = rect();
    return {Vector3{r.x, r.y, 0}, Vector3{r.x, r.y + r.height, 0}, Vector3{r.x + r.width, r.y + r.height, 0},
            Vector3{r.x + r.width, r.y, 0}};
}

std::array<Vector3, 4> RectNode::worldCorners() const
{
    auto c = localCorners();
    const Affine& m = localToWorld();
    for (auto& p : c)
        p = m.apply(p);
    return c;
}

const Affine& RectNode::worldToLocalCached() const
{
    const Affine& world = localToWorld();
    if (m_inverseVersion != version()) {
        m_inverse = world.inverse();
        m_inverseVersion = version();
    }
    return m_inverse;
}

} // namespace nacre
