/*
 * Maintains a tree of nodes and caches a world matrix in each. The setters for the parent and the
 * local transform end in markDirty(), which bumps the version and invalidates the cache through
 * the whole subtree; localToWorld() rebuilds it on demand, going up through the parents. Parent
 * and child links are raw pointers that must be changed on both sides together.
 */
#include "engine/core/Node.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

#include <algorithm>

namespace nacre {

Node::~Node()
{
    // Children are destroyed first by the world; what remains here is only a detached node.
    detachFromParent();
    // No child may keep a pointer to this node once it is freed.
    for (Node* c : m_children)
        c->m_parent = nullptr;
}

int Node::siblingIndex() const
{
    if (!m_parent)
        return 0;
    auto& s = m_parent->m_children;
    return int(std::find(s.begin(), s.end(), this) - s.begin());
}

void Node::setSiblingIndex(int index)
{
    if (!m_parent)
        return;
    auto& s = m_parent->m_children;
    // The index applies to the list without this node: in [A, B, C], moving A to 1 gives [B, A,
    // C]. The clamp turns a huge index into the last place.
    s.erase(std::find(s.begin(), s.end(), this));
    index = std::clamp(index, 0, int(s.size()));
    s.insert(s.begin() + index, this);
    // Order does not affect placement, so the cached matrix stays valid and only the version
    // moves.
    ++m_version;
}

// A node counts as a child of itself, so setParent() also refuses a node as its own parent.
bool Node::isChildOf(const Node* ancestor) const
{
    for (const Node* n = this; n; n = n->m_parent)
        if (n == ancestor)
            return true;
    return false;
}

Node* Node::root()
{
    Node* n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n;
}

void Node::detachFromParent()
{
    if (!m_parent)
        return;
    auto& s = m_parent->m_children;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    m_parent = nullptr;
}

void Node::setParent(Node* parent, bool worldPositionStays)
{
    if (parent == m_parent)
        return;
    if (parent && parent->isChildOf(this)) {
        Log::error("Failed to set parent of '" + sceneObject()->path() + "': the new parent is its own descendant.");
        return;
    }
    // Taken while the old parent is still linked, since a stale cache is rebuilt through m_parent.
    Affine world = localToWorld();
    detachFromParent();
    m_parent = parent;
    if (parent)
        parent->m_children.push_back(this);
    if (worldPositionStays) {
        // The columns of the local matrix are the rotated axes times their scales, so a column's
        // length is the scale: (0, 2, 0) gives 2.
        Affine local = parent ? parent->worldToLocal() * world : world;
        m_localPosition = local.t;
        Vector3 cx{local.m[0], local.m[1], local.m[2]}, cy{local.m[3], local.m[4], local.m[5]},
            cz{local.m[6], local.m[7], local.m[8]};
        Vector3 s{cx.magnitude(), cy.magnitude(), cz.magnitude()};
        m_localScale = s;
        // Rotation from the orthonormalised basis (scale assumed non-degenerate).
        if (s.x > 0 && s.y > 0 && s.z > 0) {
            float r[9] = {cx.x / s.x, cx.y / s.x, cx.z / s.x, cy.x / s.y, cy.y / s.y, cy.z / s.y,
                          cz.x / s.z, cz.y / s.z, cz.z / s.z};
            // Each branch divides by four times a quaternion component that is not small. The
            // identity has tr 3, so k is 4 and q is (0, 0, 0, 1); a half turn about x has diagonal
            // 1, -1, -1, so the second branch gives (1, 0, 0, 0).
            float tr = r[0] + r[4] + r[8];
            Quaternion q;
            if (tr > 0) {
                float k = std::sqrt(tr + 1.0f) * 2;
                q = {(r[5] - r[7]) / k, (r[6] - r[2]) / k, (r[1] - r[3]) / k, 0.25f * k};
            } else if (r[0] > r[4] && r[0] > r[8]) {
                float k = std::sqrt(1.0f + r[0] - r[4] - r[8]) * 2;
                q = {0.25f * k, (r[3] + r[1]) / k, (r[6] + r[2]) / k, (r[5] - r[7]) / k};
            } else if (r[4] > r[8]) {
                float k = std::sqrt(1.0f + r[4] - r[0] - r[8]) * 2;
                q = {(r[3] + r[1]) / k, 0.25f * k, (r[7] + r[5]) / k, (r[6] - r[2]) / k};
            } else {
                float k = std::sqrt(1.0f + r[8] - r[0] - r[4]) * 2;
                q = {(r[6] + r[2]) / k, (r[7] + r[5]) / k, 0.25f * k, (r[1] - r[3]) / k};
            }
            m_localRotation = q;
        }
    }
    markDirty();
    onParentSet();
    if (SceneObject* o = sceneObject()) {
        o->updateActiveInHierarchy(parent ? parent->sceneObject()->activeInHierarchy() : true);
        World::get().syncTree(*o);
    }
}

Node* Node::find(std::string_view path) const
{
    const Node* n = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        // Empty parts are skipped, so "/a//b/" means "a/b". There is no backtracking: if the first
        // "a" has no "b", a second "a" is not tried.
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty())
            continue;
        const Node* next = nullptr;
        for (Node* c : n->m_children)
            if (c->sceneObject() && c->sceneObject()->name() == part) {
                next = c;
                break;
            }
        if (!next)
            return nullptr;
        n = next;
    }
    return const_cast<Node*>(n);
}

void Node::setLocalPosition(Vector3 p)
{
    m_localPosition = p;
    markDirty();
}

void Node::setLocalRotation(Quaternion q)
{
    m_localRotation = q;
    markDirty();
}

void Node::setLocalScale(Vector3 s)
{
    m_localScale = s;
    markDirty();
}

void Node::setPosition(Vector3 world)
{
    setLocalPosition(m_parent ? m_parent->inverseTransformPoint(world) : world);
}

Quaternion Node::rotation() const
{
    Quaternion q = m_localRotation;
    // Parents multiply from the left, nearest first, giving root * ... * parent * own.
    for (const Node* p = m_parent; p; p = p->m_parent)
        q = p->m_localRotation * q;
    return q;
}

Vector3 Node::lossyScale() const
{
    Vector3 s = m_localScale;
    for (const Node* p = m_parent; p; p = p->m_parent)
        s = s.scale(p->m_localScale);
    return s;
}

Affine Node::localAffine() const { return Affine::trs(m_localPosition, m_localRotation, m_localScale); }

const Affine& Node::localToWorld() const
{
    if (m_worldDirty) {
        m_world = m_parent ? m_parent->localToWorld() * localAffine() : localAffine();
        m_worldDirty = false;
    }
    return m_world;
}

void Node::markDirty()
{
    ++m_version;
    // Set before the hook runs, so an override that reads localToWorld() gets the new placement.
    m_worldDirty = true;
    onHierarchyChanged();
    for (Node* c : m_children)
        c->markDirty();
}

} // namespace nacre
