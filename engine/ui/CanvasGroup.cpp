#include "engine/ui/CanvasGroup.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectNode.h"

namespace nacre {

namespace {
// Walks the active, enabled groups from the node up, stopping after one that ignores its parents.
template <class F>
void forEachGroup(const Node& node, F&& f)
{
    for (const Node* n = &node; n; n = n->parent()) {
        auto* g = n->sceneObject()->getComponent<CanvasGroup>();
        if (!g || !g->isActiveAndEnabled())
            continue;
        if (!f(*g) || g->ignoreParentGroups)
            return;
    }
}
} // namespace

CanvasGroup::~CanvasGroup()
{
    if (SceneObject* o = sceneObject())
        if (auto* r = o->nodeAs<RectNode>(); r && r->m_canvasGroup == this)
            r->m_canvasGroup = nullptr;
}

void CanvasGroup::setAlpha(float a) { m_alpha = clamp01(a); }

void CanvasGroup::awake()
{
    auto* r = sceneObject()->nodeAs<RectNode>();
    if (!r)
        r = sceneObject()->addComponent<RectNode>();
    if (!r->m_canvasGroup)
        r->m_canvasGroup = this;
}

void CanvasGroup::onDestroy()
{
    if (auto* r = sceneObject()->nodeAs<RectNode>(); r && r->m_canvasGroup == this)
        r->m_canvasGroup = nullptr;
}

float CanvasGroup::alphaAt(const Node& node)
{
    float a = 1;
    forEachGroup(node, [&](CanvasGroup& g) {
        a *= g.alpha();
        return true;
    });
    return a;
}

bool CanvasGroup::interactableAt(const Node& node)
{
    bool yes = true;
    forEachGroup(node, [&](CanvasGroup& g) {
        yes = yes && g.interactable;
        return yes;
    });
    return yes;
}

bool CanvasGroup::blocksRaycastsAt(const Node& node)
{
    bool yes = true;
    forEachGroup(node, [&](CanvasGroup& g) {
        yes = yes && g.blocksRaycasts;
        return yes;
    });
    return yes;
}

} // namespace nacre
