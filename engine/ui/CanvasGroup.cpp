#include "engine/ui/CanvasGroup.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectNode.h"

namespace nacre {

namespace {
// Walks the active, enabled groups from the node up, stopping after one that ignores its parents.
// Rect nodes know their group, so a control asking every frame costs no component search.
template <class F>
void forEachGroup(const Node& node, F&& f)
{
    // True when the walk should stop at this group.
    auto visit = [&](CanvasGroup* g) { return g && g->isActiveAndEnabled() && (!f(*g) || g->ignoreParentGroups); };
    for (const Node* n = &node; n;) {
        auto* r = dynamic_cast<const RectNode*>(n);
        if (!r) {
            if (visit(n->sceneObject()->getComponent<CanvasGroup>()))
                return;
            n = n->parent();
            continue;
        }
        const RectNode* last = r;
        for (; r; r = r->rectParent()) {
            if (visit(r->canvasGroup()))
                return;
            last = r;
        }
        n = last->parent(); // the first ancestor that is not a rect node, if any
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
