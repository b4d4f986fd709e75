/*
 * Turns canvases into rasterised triangles. drawOverlays() brings the canvases up to date and
 * hands the overlay ones to drawCanvas(), which walks a canvas's draw list and sets the clip for
 * each item. Text goes through drawText() as one textured quad per glyph, with the textures cached
 * in m_glyphs; other graphics supply a mesh. Both routes place their points with Projection, so
 * overlay and camera canvases share the same drawing code.
 */
#include "engine/render/CanvasRenderer.h"

#include "engine/core/SceneObject.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

#include <algorithm>

namespace nacre {

CanvasRenderer::CanvasRenderer() = default;
CanvasRenderer::~CanvasRenderer() = default;

// World points to target pixels: the identity for overlay canvases, a camera's projection else.
struct CanvasRenderer::Projection {
    // Null means that world points already are target pixels.
    const Matrix4x4* toScreen = nullptr;
    Vector2 apply(const Affine& world, Vector2 p) const
    {
        Vector3 w = world.apply(Vector3{p.x, p.y, 0});
        if (!toScreen)
            return w.xy();
        Vector4 h = toScreen->apply(w);
        // A point level with or behind the camera has a w of zero or less; the floor keeps the
        // division finite and the divisor positive.
        float d = h.w > 1e-6f ? h.w : 1e-6f;
        return {h.x / d, h.y / d};
    }
};

namespace {

// Splits the quad along the diagonal from min to max. The corners are projected one by one, so a
// rotated or tilted canvas keeps its shape.
void drawQuad(Rasterizer& r, const Affine& world, const CanvasRenderer::Projection& p, Vector2 min, Vector2 max, Color c,
              const Texture2D* tex)
{
    DrawVertex a{p.apply(world, min), {0, 0}, c}, b{p.apply(world, {max.x, min.y}), {1, 0}, c},
        d{p.apply(world, max), {1, 1}, c}, e{p.apply(world, {min.x, max.y}), {0, 1}, c};
    r.drawTriangle(a, b, d, tex);
    r.drawTriangle(a, d, e, tex);
}

} // namespace

// Returns null for a glyph with nothing to draw, such as a space, and caches that null too, so the
// lookup isn't repeated. Code 65 at size 24 in font "F" has the key "F|65|24".
std::shared_ptr<Texture2D> CanvasRenderer::glyphTexture(const std::string& font, char32_t code, int size)
{
    std::string key = font + "|" + std::to_string(uint32_t(code)) + "|" + std::to_string(size);
    if (auto it = m_glyphs.find(key); it != m_glyphs.end())
        return it->second;
    std::shared_ptr<Texture2D> tex;
    if (auto face = Font::get(font)) {
        const Font::Glyph& g = face->glyph(code, size);
        // The coverage must hold a full width by height block, or the copy below would read past
        // its end.
        if (g.width > 0 && g.height > 0 && g.coverage.size() >= size_t(g.width) * size_t(g.height)) {
            tex = std::make_shared<Texture2D>(g.width, g.height);
            // White with the coverage as alpha leaves the colour to the vertices, so one cached
            // texture serves the fill, the outline and any text colour.
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    tex->setPixel(x, y, {255, 255, 255, g.coverage[size_t(y) * size_t(g.width) + size_t(x)]});
        }
    }
    m_glyphs[key] = tex;
    return tex;
}

void CanvasRenderer::drawText(Rasterizer& r, const Text& text, float alpha, const Projection& proj)
{
    auto face = Font::get(text.font());
    if (!face)
        return;
    const Affine& world = text.node().localToWorld();
    auto glyphs = text.layoutGlyphs();
    // Draws the whole text once, shifted and in one colour. The layout is computed beforehand and
    // shared by all passes.
    auto pass = [&](Vector2 offset, Color c) {
        for (const PlacedGlyph& pg : glyphs) {
            const Font::Glyph& g = face->glyph(pg.code, text.fontSize());
            auto tex = glyphTexture(text.font(), pg.code, text.fontSize());
            if (!tex)
                continue;
            // The quad starts at the glyph's lower edge, which is top minus height: with the pen
            // at 10, top 18 and height 20 it starts at 8, so a descender hangs 2 below the pen.
            Vector2 min{pg.pen.x + float(g.left) + offset.x, pg.pen.y + float(g.top - g.height) + offset.y};
            drawQuad(r, world, proj, min, min + Vector2{float(g.width), float(g.height)}, c, tex.get());
        }
    };
    Color c = text.drawColor();
    c.a *= alpha;
    if (auto* outline = text.sceneObject()->getComponent<Outline>(); outline && outline->isActiveAndEnabled()) {
        Color oc = outline->effectColor;
        // c.a already includes the group's alpha. For a text alpha of 0.5 in a group at 0.5, an
        // opaque outline gets 0.25 with useGraphicAlpha and 0.5 without.
        oc.a *= outline->useGraphicAlpha ? c.a : alpha;
        Vector2 d = outline->effectDistance;
        // Four diagonal copies form the outline. They come before the fill, which would otherwise
        // be covered by them.
        for (Vector2 o : {Vector2{d.x, d.y}, Vector2{-d.x, d.y}, Vector2{d.x, -d.y}, Vector2{-d.x, -d.y}})
            pass(o, oc);
    }
    pass({0, 0}, c);
}

void CanvasRenderer::render(FrameBuffer& frame, Color background)
{
    frame.clear(background);
    drawOverlays(frame);
}

void CanvasRenderer::drawOverlays(FrameBuffer& frame)
{
    // Has to come before the loop, so that the canvases are listed and drawn in their updated
    // state.
    Canvas::updateCanvases();
    for (Canvas* canvas : Canvas::activeRootCanvases())
        if (canvas->isOverlay())
            drawCanvas(frame.target(), *canvas, nullptr, {0, 0, frame.width(), frame.height()});
}

void CanvasRenderer::drawCanvas(const PixelTarget& target, const Canvas& canvas, const Matrix4x4* worldToScreen,
                                const PixelBox& clip)
{
    Rasterizer r(target);
    const Rect box(float(clip.x0), float(clip.y0), float(clip.x1 - clip.x0), float(clip.y1 - clip.y0));
    Projection proj{worldToScreen};
    std::vector<UiDrawItem> items;
    UiMesh mesh;
    canvas.collectDrawList(items, worldToScreen);
    for (const UiDrawItem& item : items) {
        Rect c = box;
        if (item.clip) {
            float x0 = std::max(c.x, item.clip->x), y0 = std::max(c.y, item.clip->y);
            float x1 = std::min(c.xMax(), item.clip->xMax()), y1 = std::min(c.yMax(), item.clip->yMax());
            // Rectangles that don't meet give an empty clip, not a negative one: 0..100 against
            // 120..150 leaves a width of max(0, -20), which is 0.
            c = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
        }
        // Set for every item, clipped or not, because the rasteriser is shared and would keep the
        // previous item's clip.
        r.setClip(c);
        if (auto* text = dynamic_cast<const Text*>(item.graphic)) {
            drawText(r, *text, item.groupAlpha, proj);
            continue;
        }
        mesh.clear();
        item.graphic->populateMesh(mesh);
        if (mesh.indices.size() < 3)
            continue;
        // Held in a local so that the texture outlives the triangles drawn with it.
        auto texture = item.graphic->mainTexture();
        const Affine& world = item.graphic->node().localToWorld();
        // One or two indices left over at the end are ignored, and an index beyond the vertices
        // drops just its own triangle.
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            DrawVertex v[3];
            bool valid = true;
            for (int k = 0; k < 3 && valid; ++k) {
                uint32_t idx = mesh.indices[i + size_t(k)];
                valid = idx < mesh.vertices.size();
                if (!valid)
                    break;
                const UiVertex& uv = mesh.vertices[idx];
                Color col = uv.color;
                col.a *= item.groupAlpha;
                v[k] = {proj.apply(world, uv.position), uv.uv, col};
            }
            if (valid)
                r.drawTriangle(v[0], v[1], v[2], texture.get());
        }
    }
}

} // namespace nacre
