/*
 * Ties a drawable to the RectNode of its object and gives it default hit testing and a one-quad
 * mesh. Waking and enabling claim the node's graphic pointer, and only the graphic that holds it
 * writes the raycast flag or clears the link. Geometry comes from the node's rect at each call, so
 * nothing here caches it.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutRebuilder.h"

namespace nacre {

void UiMesh::addQuad(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color color)
{
    // Indices are offset by the vertices already present, so shapes can be appended: a second quad
    // starts at base 4 and adds 4, 5, 6, 6, 7, 4.
    auto base = uint32_t(vertices.size());
    vertices.push_back({{min.x, min.y}, {uvMin.x, uvMin.y}, color});
    vertices.push_back({{min.x, max.y}, {uvMin.x, uvMax.y}, color});
    vertices.push_back({{max.x, max.y}, {uvMax.x, uvMax.y}, color});
    vertices.push_back({{max.x, min.y}, {uvMax.x, uvMin.y}, color});
    for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
        indices.push_back(base + i);
}

void UiMesh::addTriangle(UiVertex a, UiVertex b, UiVertex c)
{
    auto base = uint32_t(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    for (uint32_t i : {0u, 1u, 2u})
        indices.push_back(base + i);
}

Graphic::~Graphic()
{
    // The ownership check matters when two graphics share an object: destroying the one that never
    // claimed the node must leave the other's link alone.
    if (SceneObject* o = sceneObject())
        if (auto* r = o->nodeAs<RectNode>(); r && r->m_graphic == this) {
            r->m_graphic = nullptr;
            r->m_raycastable = false;
        }
}

void Graphic::setColor(Color c) { m_color = c; }

RectNode* Graphic::rectNode() const { return sceneObject() ? sceneObject()->nodeAs<RectNode>() : nullptr; }

Canvas* Graphic::canvas() const
{
    // The walk goes on past the first match, so with nested canvases the outermost one wins.
    Canvas* found = nullptr;
    for (Node* n = sceneObject() ? &sceneObject()->node() : nullptr; n; n = n->parent())
        if (auto* c = n->sceneObject()->getComponent<Canvas>())
            found = c;
    return found;
}

void Graphic::attachToNode()
{
    // A UI graphic needs a rect; an object that has a plain node gets a rect node in its place.
    RectNode* r = rectNode();
    if (!r)
        r = sceneObject()->addComponent<RectNode>();
    // The first graphic keeps the node; a later one stays unattached until that link is cleared
    // and it is enabled again.
    if (!r->m_graphic || r->m_graphic == this)
        r->m_graphic = this;
}

void Graphic::awake() { attachToNode(); }

void Graphic::updateNodeFlag()
{
    if (RectNode* r = rectNode(); r && r->m_graphic == this)
        r->m_raycastable = m_raycastTarget && isActiveAndEnabled() && !destroyPending();
}

void Graphic::setRaycastTarget(bool v)
{
    m_raycastTarget = v;
    updateNodeFlag();
}

void Graphic::onEnable()
{
    attachToNode();
    updateNodeFlag();
    setLayoutDirty();
}

void Graphic::onDisable() { updateNodeFlag(); }

void Graphic::onDestroy()
{
    if (RectNode* r = rectNode(); r && r->m_graphic == this) {
        r->m_graphic = nullptr;
        r->m_raycastable = false;
    }
}

bool Graphic::hitTest(Vector3 worldPoint) const
{
    const RectNode* r = rectNode();
    if (!r)
        return false;
    // Testing in node space lets a rotated or scaled rect be hit by its real outline.
    Vector3 local = r->worldToLocalCached().apply(worldPoint);
    return rectContains(r->rect(), local.xy());
}

void Graphic::populateMesh(UiMesh& mesh) const
{
    mesh.clear();
    if (const RectNode* r = rectNode()) {
        Rect rc = r->rect();
        mesh.addQuad(rectMin(rc), rectMax(rc), {0, 0}, {1, 1}, drawColor());
    }
}

void Graphic::setLayoutDirty()
{
    if (RectNode* r = rectNode())
        LayoutRebuilder::markLayoutForRebuild(r);
}

} // namespace nacre
