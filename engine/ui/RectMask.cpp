/*
 * Registers itself as the mask of its object's rect node and tests points against that node's
 * rect; onDestroy and the destructor both withdraw the registration, but only while it still names
 * this mask.
 */
#include "engine/ui/RectMask.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectNode.h"

namespace nacre {

RectMask::~RectMask()
{
    if (SceneObject* o = sceneObject())
        if (auto* r = o->nodeAs<RectNode>(); r && r->m_rectMask == this)
            r->m_rectMask = nullptr;
}

void RectMask::awake()
{
    auto* r = sceneObject()->nodeAs<RectNode>();
    if (!r)
        r = sceneObject()->addComponent<RectNode>();
    if (!r->m_rectMask)
        r->m_rectMask = this;
}

void RectMask::onDestroy()
{
    if (auto* r = sceneObject()->nodeAs<RectNode>(); r && r->m_rectMask == this)
        r->m_rectMask = nullptr;
}

bool RectMask::contains(Vector2 p) const
{
    auto* r = sceneObject()->nodeAs<RectNode>();
    // Without a rect node nothing is clipped.
    if (!r)
        return true;
    Vector3 local = r->worldToLocalCached().apply(Vector3{p.x, p.y, 0});
    return rectContains(r->rect(), local.xy());
}

} // namespace nacre
