/*
 * Places root canvases over the screen or in front of a camera, finds the graphic under a pointer
 * and gathers the graphics to draw. Enabled canvases enter a shared list, which is filtered and
 * sorted for the per-frame update and for raycastAll. Drawing walks the node tree parent first and
 * hit testing walks it in reverse, so what is drawn last is hit first. Both walks pass canvas
 * group state down and apply rect masks.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectMask.h"

#include <algorithm>
#include <cmath>

namespace nacre {

namespace {

// Holds plain pointers that keep nothing alive: onEnable adds a canvas and onDisable must take it
// out.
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
    // Blocked means that nothing in the subtree can be hit. A group that blocks raycasts inside
    // one that does not is still blocked, unless it ignores its parents.
    return g->ignoreParentGroups ? !g->blocksRaycasts : (blockedAbove || !g->blocksRaycasts);
}

float groupAlpha(const RectNode* r, float alphaAbove)
{
    CanvasGroup* g = r ? r->canvasGroup() : nullptr;
    if (!g || !g->isActiveAndEnabled())
        return alphaAbove;
    // A group of alpha 0.5 inside another of 0.5 draws at 0.25, or at 0.5 if it ignores its
    // parents.
    return g->ignoreParentGroups ? g->alpha() : alphaAbove * g->alpha();
}

// Where the pointer is: a screen point that is also the world point of an overlay canvas, or a
// screen point seen through a camera, followed into each rect's own plane.
struct PointerProbe {
    Vector2 screen;
    const Camera* camera = nullptr;
    bool inside(const RectNode& r) const
    {
        // The point is taken into the rect's own space, so a rotated or scaled rect is tested
        // correctly.
        if (!camera)
            return rectContains(r.rect(), r.worldToLocalCached().apply(Vector3{screen.x, screen.y, 0}).xy());
        return RectConversion::rectangleContainsScreenPoint(r, screen, camera);
    }
};

// Children draw after (over) their parent and later siblings over earlier ones, so the topmost
// hit is found by visiting children last-first before the node itself. This runs over every
// element on each pointer move, so it reads only the node's own cached flags: a graphic's flag
// is clear while its object is inactive, so inactive subtrees need no separate test.
Graphic* hitIn(const Node& node, const PointerProbe& p, bool blockedAbove);

Graphic* hitInRect(const RectNode& r, const PointerProbe& p, bool blockedAbove)
{
    bool blocked = groupBlocks(&r, blockedAbove);
    RectMask* mask = r.rectMask();
    // A pointer outside the mask rules out the children, but the node's own graphic is still
    // tested below.
    if (!mask || !mask->isActiveAndEnabled() || p.inside(r)) {
        const auto& rects = r.rectChildren();
        const auto& kids = r.children();
        for (size_t i = rects.size(); i-- > 0;) {
            // The two lists run in parallel: a null in rects marks a plain node, found at the same
            // index in kids.
            Graphic* g = rects[i] ? hitInRect(*rects[i], p, blocked) : hitIn(*kids[i], p, blocked);
            if (g)
                return g;
        }
    }
    // raycastable() must be false for a node without a graphic, since g is used below with no null
    // test.
    if (blocked || !r.raycastable())
        return nullptr;
    Graphic* g = r.graphic();
    if (!p.camera)
        return g->hitTest(p.screen) ? g : nullptr;
    // The graphic is tested at the world point where the pointer meets the rect's plane; if there
    // is none, it is not hit.
    Vector3 world;
    return RectConversion::screenPointToWorldPointInRectangle(r, p.screen, p.camera, world) && g->hitTest(world) ? g
                                                                                                             : nullptr;
}

// A plain node among UI elements: only its descendants can be hit.
Graphic* hitIn(const Node& node, const PointerProbe& p, bool blockedAbove)
{
    if (auto* r = dynamic_cast<const RectNode*>(&node))
        return hitInRect(*r, p, blockedAbove);
    // A plain node has no graphic flag to go by, so its active state is asked for here.
    if (!node.sceneObject()->activeInHierarchy())
        return nullptr;
    const auto& kids = node.children();
    for (size_t i = kids.size(); i-- > 0;)
        if (Graphic* g = hitIn(*kids[i], p, blockedAbove))
            return g;
    return nullptr;
}

// An empty a means no clipping so far. Rects that do not overlap give a size of 0, not a negative
// one: spans 0 to 10 and 20 to 30 give x0 = 20, x1 = 10 and width 0.
std::optional<Rect> intersect(const std::optional<Rect>& a, const Rect& b)
{
    if (!a)
        return b;
    float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
    float x1 = std::min(a->x + a->width, b.x + b.width), y1 = std::min(a->y + a->height, b.y + b.height);
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void drawIn(const Node& node, float alphaAbove, std::optional<Rect> clip, const Matrix4x4* toScreen,
            std::vector<UiDrawItem>& out)
{
    if (!node.sceneObject()->activeInHierarchy())
        return;
    auto* r = dynamic_cast<const RectNode*>(&node);
    float alpha = groupAlpha(r, alphaAbove);
    // Added before the clip is narrowed, so a mask's own graphic is clipped by the masks above it
    // and not by itself. Adding the parent before its children gives back-to-front order.
    if (r && r->graphic() && r->graphic()->isActiveAndEnabled())
        out.push_back({r->graphic(), alpha, clip});
    if (RectMask* mask = r ? r->rectMask() : nullptr; mask && mask->isActiveAndEnabled()) {
        auto c = r->worldCorners();
        if (toScreen)
            for (auto& p : c) {
                Vector4 h = toScreen->apply(p);
                // A w near zero would make the division blow up, so a tiny value takes its place.
                float w = std::fabs(h.w) > 1e-6f ? h.w : 1e-6f;
                p = {h.x / w, h.y / w, 0};
            }
        // The clip is an upright box around the four corners, so a rotated mask clips to its
        // bounds and not to its exact shape.
        float x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
        for (auto& p : c) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        clip = intersect(clip, Rect{x0, y0, x1 - x0, y1 - y0});
    }
    for (Node* child : node.children())
        drawIn(*child, alpha, clip, toScreen, out);
}

// The camera (and with it the world placement) of a camera-drawn root canvas.
Camera* drawingCamera(const Canvas& c)
{
    if (c.renderMode == RenderMode::ScreenSpaceOverlay)
        return nullptr;
    Camera* cam = c.worldCamera.get();
    // World-space canvases alone fall back to the main camera. A ScreenSpaceCamera canvas without
    // a usable camera gets null, and isOverlay then treats it as an overlay.
    if (c.renderMode == RenderMode::WorldSpace && !cam)
        cam = Camera::main();
    return cam && cam->isActiveAndEnabled() ? cam : nullptr;
}

} // namespace

std::span<const char* const> enumNames(RenderMode)
{
    static const char* const names[] = {"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"};
    return names;
}

void Canvas::awake()
{
    // refresh sizes the canvas through a RectNode, so an object with another kind of node is given
    // one.
    if (!sceneObject()->nodeAs<RectNode>())
        sceneObject()->addComponent<RectNode>();
}

void Canvas::onEnable()
{
    auto& list = enabledCanvases();
    // A duplicate entry would be refreshed and hit-tested twice.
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
    // A disabled canvas above does not count, so a canvas beneath it acts as a root.
    for (Node* n = sceneObject()->node().parent(); n; n = n->parent())
        if (auto* c = n->sceneObject()->getComponent<Canvas>(); c && c->enabled())
            return false;
    return true;
}

Canvas* Canvas::rootCanvas()
{
    Canvas* root = this;
    // The walk goes on to the top, so the outermost enabled canvas wins; with none above, the
    // result is this canvas.
    for (Node* n = sceneObject()->node().parent(); n; n = n->parent())
        if (auto* c = n->sceneObject()->getComponent<Canvas>(); c && c->enabled())
            root = c;
    return root;
}

Camera* Canvas::eventCamera() const { return isRootCanvas() ? drawingCamera(*this) : nullptr; }

bool Canvas::isOverlay() const
{
    if (renderMode == RenderMode::WorldSpace)
        return false;
    return renderMode == RenderMode::ScreenSpaceOverlay || !drawingCamera(*this);
}

float Canvas::scaleFactor() const
{
    auto* scaler = sceneObject()->getComponent<CanvasScaler>();
    if (!scaler || !scaler->enabled())
        return 1;
    Camera* cam = renderMode == RenderMode::ScreenSpaceCamera ? drawingCamera(*this) : nullptr;
    Vector2 size = cam ? Vector2{float(cam->pixelWidth()), float(cam->pixelHeight())}
                       : Vector2{float(Screen::width()), float(Screen::height())};
    return scaler->computeScaleFactor(size);
}

float Canvas::referencePixelsPerUnit() const
{
    auto* scaler = sceneObject()->getComponent<CanvasScaler>();
    // A missing scaler or a value of 0 or less gives 100.
    return scaler && scaler->referencePixelsPerUnit > 0 ? scaler->referencePixelsPerUnit : 100;
}

void Canvas::refresh()
{
    RectNode* r = rectNode();
    // Nested and world-space canvases keep the placement they were given.
    if (!r || !isRootCanvas() || renderMode == RenderMode::WorldSpace)
        return;
    Camera* cam = renderMode == RenderMode::ScreenSpaceCamera ? drawingCamera(*this) : nullptr;
    if (cam && !cam->hasViewport())
        return; // nothing to cover; keep the last placement
    float s = scaleFactor();
    // Written as a negated test so that NaN is caught along with zero and negative factors.
    if (!(s > 0) || !std::isfinite(s))
        s = 1;
    Vector2 size = cam ? Vector2{float(cam->pixelWidth()), float(cam->pixelHeight())}
                       : Vector2{float(Screen::width()), float(Screen::height())};
    r->setAnchors({0, 0}, {0, 0});
    r->setPivot({0.5f, 0.5f});
    // A screen of 1920 x 1080 pixels at s = 2 gives 960 x 540 canvas units, which the scale set
    // below spreads over the same pixels again.
    r->setSizeDelta(size / s);
    if (cam) {
        // In front of the camera, facing it, one canvas unit covering s pixels at that distance.
        const Node& eye = cam->node();
        Quaternion turn = eye.rotation();
        float d = planeDistance;
        // World height of the view divided by its height in pixels. The angle is in degrees, and
        // pi / 360 both halves it and turns it into radians. At distance 10 a 90-degree view is 20
        // units high, so 1000 pixels give 0.02 per pixel, and s = 2 makes k 0.04.
        float perPixel = cam->orthographic() ? 2 * cam->orthographicSize() / size.y
                                             : 2 * d * std::tan(cam->fieldOfView() * 3.14159265f / 360.0f) / size.y;
        float k = perPixel * s;
        // A view without height or a plane distance of 0 gives no usable scale, so 1 is used.
        if (!std::isfinite(k) || k <= 0)
            k = 1;
        Node* parent = r->parent();
        // Undoes the parent's rotation, so that the canvas faces as the camera does whatever it
        // hangs under.
        Quaternion local = parent ? parent->rotation().inverse() * turn : turn;
        // Rotation, scale and position are set when they differ from the wanted ones, so a canvas
        // at rest is not moved again on each refresh.
        if (!(r->localRotation() == local))
            r->setLocalRotation(local);
        Vector3 lossy = parent ? parent->lossyScale() : Vector3{1, 1, 1};
        // Divides out the parent's scale: k = 0.04 under a parent scaled by 2 needs 0.02. A parent
        // scale of 0 counts as 1 to avoid dividing by zero.
        Vector3 scale{k / (lossy.x != 0 ? lossy.x : 1), k / (lossy.y != 0 ? lossy.y : 1), k / (lossy.z != 0 ? lossy.z : 1)};
        if (!(r->localScale() == scale))
            r->setLocalScale(scale);
        Vector3 centre = eye.position() + turn.rotate({0, 0, d});
        if ((r->position() - centre).magnitude() > 1e-4f)
            r->setPosition(centre);
        return;
    }
    // Without a camera, one canvas unit covers s world units, and a world unit stands for a screen
    // pixel.
    if (!(r->localScale() == Vector3{s, s, s}))
        r->setLocalScale({s, s, s});
    if (!r->localRotation().isIdentity())
        r->setLocalRotation({});
    // The pivot is in the middle, so half the screen size puts one corner at the world origin, as
    // raycast needs in order to use screen points as world points.
    Vector3 centre{size.x * 0.5f, size.y * 0.5f, 0};
    if (!r->parent())
        r->setAnchoredPosition(centre.xy());
    else if ((r->position() - centre).magnitude() > 1e-3f)
        r->setPosition(centre);
}

Graphic* Canvas::raycast(Vector2 screenPoint) const
{
    // Overlay canvases place canvas units on screen pixels: the screen point is the world point.
    Camera* cam = isOverlay() ? nullptr : drawingCamera(*this);
    // A world-space canvas with no usable camera cannot be hit.
    if (!isOverlay() && !cam)
        return nullptr;
    if (cam && !cam->hasViewport())
        return nullptr;
    return hitIn(sceneObject()->node(), PointerProbe{screenPoint, cam}, false);
}

void Canvas::collectDrawList(std::vector<UiDrawItem>& out, const Matrix4x4* worldToScreen) const
{
    // Starts with full alpha and no clip. Items are appended, so anything already in out stays.
    drawIn(sceneObject()->node(), 1, std::nullopt, worldToScreen, out);
}

std::vector<Canvas*> Canvas::activeRootCanvases()
{
    std::vector<Canvas*> out;
    for (Canvas* c : enabledCanvases())
        if (c->isRootCanvas())
            out.push_back(c);
    // The stable sort leaves canvases of equal sorting order in the order they were enabled.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void Canvas::updateCanvases()
{
    // This loop runs over a copy, so canvases enabled or disabled meanwhile do not disturb it.
    // Placement comes before the layout rebuild because it may change canvas sizes.
    for (Canvas* c : activeRootCanvases())
        c->refresh();
    LayoutRebuilder::rebuildPending();
}

Graphic* Canvas::raycastAll(Vector2 screenPoint, Camera** camera)
{
    // Cleared first, so the caller gets null for a miss and for a hit on an overlay canvas.
    if (camera)
        *camera = nullptr;
    auto canvases = activeRootCanvases();
    // Overlay canvases are tried before camera ones, from the highest sorting order down.
    for (size_t i = canvases.size(); i-- > 0;)
        if (canvases[i]->isOverlay())
            if (Graphic* g = canvases[i]->raycast(screenPoint))
                return g;
    // Camera canvases in the order they are seen: the camera drawn last first, and within it the
    // higher sorting order first.
    std::vector<Canvas*> seen;
    for (Canvas* c : canvases)
        if (!c->isOverlay() && drawingCamera(*c))
            seen.push_back(c);
    if (seen.empty())
        return nullptr;
    auto cameras = Camera::allCameras();
    auto rank = [&](const Canvas* c) {
        auto it = std::find(cameras.begin(), cameras.end(), drawingCamera(*c));
        return it - cameras.begin();
    };
    std::stable_sort(seen.begin(), seen.end(), [&](Canvas* a, Canvas* b) {
        auto ra = rank(a), rb = rank(b);
        // The rank is the camera's index, so allCameras must list cameras in drawing order. With
        // two cameras, canvases of the second come first whatever their sorting order.
        return ra != rb ? ra > rb : a->sortingOrder > b->sortingOrder;
    });
    for (Canvas* c : seen)
        if (Graphic* g = c->raycast(screenPoint)) {
            if (camera)
                *camera = drawingCamera(*c);
            return g;
        }
    return nullptr;
}

} // namespace nacre
