#include "engine/ui/Canvas.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectMask.h"

#include <algorithm>

namespace nacre {

namespace {

std::vector<Canvas*>& enabledCanvases()
{
    static std::vector<Canvas*> list;
    return list;
}

// The state a canvas group leaves for its subtree: ignoring parents restarts from the group.
bool groupBlocks(const RectNode* r, bool blockedAbove)
{
    CanvasGroup* g = r ? r->canvasGroup() : nullptr;
    if (!g || !g->isActiveAndEnabled())
        return blockedAbove;
    return g->ignoreParentGroups ? !g->blocksRaycasts : (blockedAbove || !g->blocksRaycasts);
}

float groupAlpha(const RectNode* r, float alphaAbove)
{
    CanvasGroup* g = r ? r->canvasGroup() : nullptr;
    if (!g || !g->isActiveAndEnabled())
        return alphaAbove;
    return g->ignoreParentGroups ? g->alpha() : alphaAbove * g->alpha();
}

// Children draw after (over) their parent and later siblings over earlier ones, so the topmost
// hit is found by visiting children last-first before the node itself. This runs over every
// element on each pointer move, so it reads only the node's own cached flags: a graphic's flag
// is clear while its object is inactive, so inactive subtrees need no separate test.
Graphic* hitIn(const Node& node, Vector2 p, bool blockedAbove);

Graphic* hitInRect(const RectNode& r, Vector2 p, bool blockedAbove)
{
    bool blocked = groupBlocks(&r, blockedAbove);
    RectMask* mask = r.rectMask();
    if (!mask || !mask->isActiveAndEnabled() || mask->contains(p)) {
        const auto& rects = r.rectChildren();
        const auto& kids = r.children();
        for (size_t i = rects.size(); i-- > 0;) {
            Graphic* g = rects[i] ? hitInRect(*rects[i], p, blocked) : hitIn(*kids[i], p, blocked);
            if (g)
                return g;
        }
    }
    if (blocked || !r.raycastable())
        return nullptr;
    Graphic* g = r.graphic();
    return g->hitTest(p) ? g : nullptr;
}

// A plain node among UI elements: only its descendants can be hit.
Graphic* hitIn(const Node& node, Vector2 p, bool blockedAbove)
{
    if (auto* r = dynamic_cast<const RectNode*>(&node))
        return hitInRect(*r, p, blockedAbove);
    if (!node.sceneObject()->activeInHierarchy())
        return nullptr;
    const auto& kids = node.children();
    for (size_t i = kids.size(); i-- > 0;)
        if (Graphic* g = hitIn(*kids[i], p, blockedAbove))
            return g;
    return nullptr;
}

std::optional<Rect> intersect(const std::optional<Rect>& a, const Rect& b)
{
    if (!a)
        return b;
    float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
    float x1 = std::min(a->x + a->width, b.x + b.width), y1 = std::min(a->y + a->height, b.y + b.height);
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void drawIn(const Node& node, float alphaAbove, std::optional<Rect> clip, std::vector<UiDrawItem>& out)
{
    if (!node.sceneObject()->activeInHierarchy())
        return;
    auto* r = dynamic_cast<const RectNode*>(&node);
    float alpha = groupAlpha(r, alphaAbove);
    if (r && r->graphic() && r->graphic()->isActiveAndEnabled())
        out.push_back({r->graphic(), alpha, clip});
    if (RectMask* mask = r ? r->rectMask() : nullptr; mask && mask->isActiveAndEnabled()) {
        auto c = r->worldCorners();
        float x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
        for (auto& p : c) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        clip = intersect(clip, Rect{x0, y0, x1 - x0, y1 - y0});
    }
    for (Node* child : node.children())
        drawIn(*child, alpha, clip, out);
}

} // namespace

void Canvas::awake()
{
    if (!sceneObject()->nodeAs<RectNode>())
        sceneObject()->addComponent<RectNode>();
}

void Canvas::onEnable()
{
    auto& list = enabledCanvases();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
    refresh();
}

void Canvas::onDisable()
{
    auto& list = enabledCanvases();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

RectNode* Canvas::rectNode() const { return sceneObject()->nodeAs<RectNode>(); }

bool Canvas::isRootCanvas() const
{
    for (Node* n = sceneObject()->node().parent(); n; n = n->parent())
        if (auto* c = n->sceneObject()->getComponent<Canvas>(); c && c->enabled())
            return false;
    return true;
}

Canvas* Canvas::rootCanvas()
{
    Canvas* root = this;
    for (Node* n = sceneObject()->node().parent(); n; n = n->parent())
        if (auto* c = n->sceneObject()->getComponent<Canvas>(); c && c->enabled())
            root = c;
    return root;
}

float Canvas::scaleFactor() const
{
    auto* scaler = sceneObject()->getComponent<CanvasScaler>();
    if (!scaler || !scaler->enabled())
        return 1;
    return scaler->computeScaleFactor({float(Screen::width()), float(Screen::height())});
}

float Canvas::referencePixelsPerUnit() const
{
    auto* scaler = sceneObject()->getComponent<CanvasScaler>();
    return scaler && scaler->referencePixelsPerUnit > 0 ? scaler->referencePixelsPerUnit : 100;
}

void Canvas::refresh()
{
    RectNode* r = rectNode();
    if (!r || !isRootCanvas())
        return;
    float s = scaleFactor();
    Vector2 screen{float(Screen::width()), float(Screen::height())};
    r->setAnchors({0, 0}, {0, 0});
    r->setPivot({0.5f, 0.5f});
    r->setSizeDelta(screen / s);
    if (!(r->localScale() == Vector3{s, s, s}))
        r->setLocalScale({s, s, s});
    if (!r->localRotation().isIdentity())
        r->setLocalRotation({});
    Vector3 centre{screen.x * 0.5f, screen.y * 0.5f, 0};
    if (!r->parent())
        r->setAnchoredPosition(centre.xy());
    else if ((r->position() - centre).magnitude() > 1e-3f)
        r->setPosition(centre);
}

Graphic* Canvas::raycast(Vector2 screenPoint) const
{
    // Overlay canvases place canvas units on screen pixels: the screen point is the world point.
    return hitIn(sceneObject()->node(), screenPoint, false);
}

void Canvas::collectDrawList(std::vector<UiDrawItem>& out) const
{
    drawIn(sceneObject()->node(), 1, std::nullopt, out);
}

std::vector<Canvas*> Canvas::activeRootCanvases()
{
    std::vector<Canvas*> out;
    for (Canvas* c : enabledCanvases())
        if (c->isRootCanvas())
            out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void Canvas::updateCanvases()
{
    for (Canvas* c : activeRootCanvases())
        c->refresh();
    LayoutRebuilder::rebuildPending();
}

Graphic* Canvas::raycastAll(Vector2 screenPoint)
{
    auto canvases = activeRootCanvases();
    for (size_t i = canvases.size(); i-- > 0;)
        if (Graphic* g = canvases[i]->raycast(screenPoint))
            return g;
    return nullptr;
}

} // namespace nacre
