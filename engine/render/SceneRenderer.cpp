/*
 * Each camera is resolved to a pixel target, then its world quads are collected, sorted and
 * painted, and its canvases go on top. Cameras with a render texture run before the screen ones,
 * so a screen camera showing such a texture gets this frame's pixels. renderCamera chooses the
 * target and guards against nesting; drawCamera does the work through the item list and painter
 * that all cameras share. styleOf settles a quad's colour, fog included, before the painter takes
 * it.
 */
#include "engine/render/SceneRenderer.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/QuadPainter.h"
#include "engine/render/RenderSettings.h"
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace nacre {

namespace {

// Rounds to nearest: 0.5 gives 128. NaN fails the first test and becomes 0, so the cast never sees
// a value outside 0 to 255.
uint8_t toByte(float v) { return v > 0 ? (v < 1 ? uint8_t(v * 255.0f + 0.5f) : uint8_t(255)) : uint8_t(0); }

// The renderer's colour through its material, the ambient light and the fog at its distance.
QuadStyle styleOf(const Renderer& r, const RenderQuad& q, float depth)
{
    Color c = q.color;
    QuadStyle st;
    if (const Material* m = r.sharedMaterial().get()) {
        c = c * m->color;
        st.blend = m->blendMode();
        if (m->shader()->lit()) {
            const Color& amb = RenderSettings::ambientLight;
            c = {c.r * amb.r, c.g * amb.g, c.b * amb.b, c.a};
        }
    }
    // Normal blending needs two parts, a dimmed tint and the fog's own light in add. With fog at
    // 0.25, red 0.8 and fog red 0.4 give a tint of 0.6 and an add of 0.1.
    float f = RenderSettings::fogAmount(depth);
    Color add{0, 0, 0, 0};
    if (f > 0) {
        const Color& fog = RenderSettings::fogColor;
        switch (st.blend) {
        case BlendMode::Normal:
            c = {c.r * (1 - f), c.g * (1 - f), c.b * (1 - f), c.a};
            add = {fog.r * f, fog.g * f, fog.b * f, 0};
            break;
        case BlendMode::Additive: // fades to adding nothing
            c = {c.r * (1 - f), c.g * (1 - f), c.b * (1 - f), c.a};
            break;
        case BlendMode::Multiply: // fades to darkening nothing
            // Each channel moves towards 1, the factor that changes nothing: 0.2 at half fog
            // becomes 0.6.
            c = {c.r + (1 - c.r) * f, c.g + (1 - c.g) * f, c.b + (1 - c.b) * f, c.a};
            break;
        }
    }
    // Clamping waits until here, so a product above 1 still counts in the fog: 1.6 at half fog
    // ends as 0.8, not 0.5.
    st.tint[0] = toByte(c.r), st.tint[1] = toByte(c.g), st.tint[2] = toByte(c.b), st.tint[3] = toByte(c.a);
    st.add[0] = toByte(add.r), st.add[1] = toByte(add.g), st.add[2] = toByte(add.b);
    return st;
}

} // namespace

SceneRenderer& SceneRenderer::shared()
{
    static SceneRenderer renderer;
    return renderer;
}

void SceneRenderer::renderTextures()
{
    // Restarted here rather than in render, which calls this first, so both ways of running a
    // frame count from zero.
    m_drawn = 0;
    for (Camera* c : Camera::allCameras())
        if (c->targetTexture())
            renderCamera(*c, nullptr);
}

void SceneRenderer::render(FrameBuffer& screen)
{
    // Comes before the texture cameras too, because they also draw canvases.
    Canvas::updateCanvases();
    renderTextures();
    auto cameras = Camera::allCameras();
    // The first screen camera usually clears the whole screen itself.
    Camera* first = nullptr;
    for (Camera* c : cameras)
        if (!c->targetTexture()) {
            first = c;
            break;
        }
    // Only the first screen camera is asked, since a later one clears after others have drawn. The
    // match must be exact: a 400 x 600 viewport on an 800 x 600 screen leaves half of it to the
    // background.
    bool coversScreen = first && first->clearFlags == CameraClearFlags::SolidColor && first->hasViewport() &&
                        first->pixelRect() == Rect(0, 0, float(screen.width()), float(screen.height()));
    if (!coversScreen)
        screen.clear(background);
    for (Camera* c : cameras)
        if (!c->targetTexture())
            renderCamera(*c, &screen);
    m_canvas.drawOverlays(screen);
}

// The camera's own texture wins over the screen passed in. A nested call also returns false.
bool SceneRenderer::renderCamera(Camera& camera, FrameBuffer* screen)
{
    // A script drawing a camera from inside a drawing (a canvas callback) would draw into the
    // pixels being drawn; one level is enough.
    if (m_drawing > 0 || !camera.hasViewport())
        return false;
    PixelTarget target;
    RenderTexturePtr texture = camera.targetTexture(); // held while drawing into it
    if (texture)
        target = {texture->pixels().data(), texture->width(), texture->height()};
    else if (screen)
        target = screen->target();
    else
        return false;
    // Raised around the canvases as well: a nested drawCamera would empty m_items while the outer
    // one is using the shared state.
    ++m_drawing;
    bool drew = drawCamera(camera, target);
    --m_drawing;
    return drew;
}

bool SceneRenderer::drawCamera(Camera& camera, const PixelTarget& target)
{
    Rect pr = camera.pixelRect();
    // Edges are truncated, not the width, so two viewports meeting at 400.5 share the edge 400
    // without gap or overlap. Clipping follows: -10 to 90 on a target 64 wide becomes 0 to 64.
    PixelBox viewport{int(pr.x), int(pr.y), int(pr.x + pr.width), int(pr.y + pr.height)};
    viewport = {std::max(viewport.x0, 0), std::max(viewport.y0, 0), std::min(viewport.x1, target.width),
                std::min(viewport.y1, target.height)};
    if (viewport.empty())
        return false;

    const Affine view = camera.worldToCamera();
    // Matrices apply from right to left: world to camera, then camera to screen. Each item's
    // local-to-world goes on the right below.
    const Matrix4x4 toScreen = camera.cameraToScreen() * Matrix4x4::fromAffine(view);
    const bool perspective = !camera.orthographic();
    const float nearZ = camera.nearClipPlane(), farZ = camera.farClipPlane();

    m_items.clear();
    uint32_t sequence = 0;
    for (Renderer* r : Renderer::enabledRenderers()) {
        // Counted before any skip, so it stays the renderer's place in the enabled list.
        ++sequence;
        if (!camera.seesLayer(r->sceneObject()->layer()))
            continue;
        Item item{r, {}, r->sortingLayerID(), r->sortingOrder, 0, sequence};
        if (!r->renderQuad(item.quad))
            continue;
        // One depth serves the whole quad, taken at its node, for both sorting and fog. A NaN in
        // the list would also break the strict ordering std::sort requires.
        item.depth = view.apply(r->node().position()).z;
        if (std::isfinite(item.depth)) // an object placed at no number is nowhere to draw
            m_items.push_back(item);
    }
    // Back to front: sorting layer, order in it, then the farther first.
    std::sort(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
        // Depth decides only within the same layer and order: layer 0 at depth 2 is still drawn
        // before layer 1 at depth 90.
        if (a.layer != b.layer)
            return a.layer < b.layer;
        if (a.order != b.order)
            return a.order < b.order;
        if (a.depth != b.depth)
            return a.depth > b.depth;
        // std::sort is not stable; without this tie-break, quads at equal depth could swap places
        // between frames.
        return a.sequence < b.sequence;
    });
    const uint64_t frame = Time::frameCount();
    for (const Item& item : m_items) {
        Matrix4x4 m = toScreen * Matrix4x4::fromAffine(item.renderer->node().localToWorld());
        // A quad the painter turns down is neither marked nor counted. One accepted for two
        // cameras counts twice.
        if (m_painter.add(target, viewport, m, perspective, nearZ, farZ, item.quad,
                          styleOf(*item.renderer, item.quad, item.depth))) {
            item.renderer->markDrawn(frame);
            ++m_drawn;
        }
    }
    const bool clear = camera.clearFlags == CameraClearFlags::SolidColor;
    // Reached even with no quads, since the clear colour travels with the flush. It must precede
    // the canvases, which go over the world.
    m_painter.flush(target, viewport, clear ? &camera.backgroundColor : nullptr);

    // Its canvases, over its world, in sorting order.
    for (Canvas* c : Canvas::activeRootCanvases()) {
        // A camera-space canvas belongs to one camera, while a world-space one appears in every
        // camera that sees its layer. Other modes are drawn by no camera.
        bool mine = c->renderMode == RenderMode::ScreenSpaceCamera ? c->eventCamera() == &camera
                    : c->renderMode == RenderMode::WorldSpace      ? camera.seesLayer(c->sceneObject()->layer())
                                                                   : false;
        if (mine)
            m_canvas.drawCanvas(target, *c, &toScreen, viewport);
    }
    return true;
}

} // namespace nacre
