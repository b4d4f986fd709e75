/*
 * Turns a sprite and its fill settings into the quads or triangles a canvas draws, and derives
 * layout sizes from the same sprite. activeSprite picks the picture for drawing, sizing and the
 * texture alike, so they agree. populateMesh finds the sprite's texture coordinates, then
 * branches: a sliced sprite becomes up to nine quads, the other types use the aspect-corrected
 * rect, and radial fills go through radialFill as a fan of triangles. UvMap ties each cut point
 * back to the picture, so a partial fill crops it rather than squeezing it.
 */
#include "engine/ui/Image.h"

#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(ImageType)
{
    // Entries follow the declaration order of ImageType, so a new value needs its name at the same
    // position.
    static constexpr const char* names[] = {"Simple", "Sliced", "Filled"};
    return names;
}

std::span<const char* const> enumNames(FillMethod)
{
    static constexpr const char* names[] = {"Horizontal", "Vertical", "Radial90", "Radial180", "Radial360"};
    return names;
}

void Image::setSprite(SpritePtr sprite)
{
    if (sprite == m_sprite)
        return;
    m_sprite = std::move(sprite);
    setLayoutDirty();
}

void Image::setOverrideSprite(SpritePtr sprite) { m_overrideSprite = std::move(sprite); }

SpritePtr Image::activeSprite() const
{
    // The override is chosen before the destroyed check, so a destroyed override gives null
    // instead of falling back to the plain sprite.
    const SpritePtr& s = m_overrideSprite ? m_overrideSprite : m_sprite;
    return s && !s->isDestroyed() ? s : nullptr;
}

// NaN is turned into 0 first, because comparisons with NaN are false and a clamp may let it
// through.
void Image::setFillAmount(float amount) { m_fillAmount = std::isnan(amount) ? 0 : clamp01(amount); }

float Image::pixelsPerUnit() const
{
    SpritePtr s = activeSprite();
    float spritePpu = s ? s->pixelsPerUnit() : 100;
    Canvas* c = canvas();
    float reference = c ? c->referencePixelsPerUnit() : 100;
    // A sprite at 200 on a canvas with reference 100 gives 2, so 64 sprite pixels cover 32 canvas
    // units.
    return spritePpu / reference;
}

void Image::setNativeSize()
{
    SpritePtr s = activeSprite();
    RectNode* r = rectNode();
    if (!s || !r)
        return;
    float ppu = pixelsPerUnit();
    r->setAnchorMax(r->anchorMin());
    r->setSizeDelta(s->size() / ppu);
}

float Image::preferredWidth() const
{
    SpritePtr s = activeSprite();
    if (!s)
        return 0;
    // A sliced sprite can stretch its middle, so it asks only for its left and right borders: 10
    // and 14 pixels at 2 pixels per unit ask for 12.
    return type == ImageType::Sliced ? (s->border().x + s->border().z) / pixelsPerUnit() : s->size().x / pixelsPerUnit();
}

float Image::preferredHeight() const
{
    SpritePtr s = activeSprite();
    if (!s)
        return 0;
    return type == ImageType::Sliced ? (s->border().y + s->border().w) / pixelsPerUnit() : s->size().y / pixelsPerUnit();
}

std::shared_ptr<Texture2D> Image::mainTexture() const
{
    SpritePtr s = activeSprite();
    return s ? s->texture() : nullptr;
}

Rect Image::drawingRect(const Sprite* sprite) const
{
    RectNode* node = rectNode();
    Rect r = node->rect();
    if (!preserveAspect || !sprite || sprite->size().x <= 0 || sprite->size().y <= 0 || r.width <= 0 || r.height <= 0)
        return r;
    float spriteRatio = sprite->size().x / sprite->size().y;
    Vector2 pivot = node->pivot();
    // One side shrinks and the pivot shares out the spare room. A square sprite in a 200 by 100
    // rect with pivot.x 0.5 gets w = 100, and x moves right by 50.
    if (spriteRatio > r.width / r.height) {
        float h = r.width / spriteRatio;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
    } else {
        float w = r.height * spriteRatio;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
    }
    return r;
}

namespace {

constexpr float kPi = 3.14159265358979f;

struct UvMap {
    Rect rect;
    Vector2 uvMin, uvMax;
    Vector2 operator()(Vector2 p) const
    {
        float tx = rect.width != 0 ? (p.x - rect.x) / rect.width : 0;
        float ty = rect.height != 0 ? (p.y - rect.y) / rect.height : 0;
        return {uvMin.x + (uvMax.x - uvMin.x) * tx, uvMin.y + (uvMax.y - uvMin.y) * ty};
    }
};

// Where a ray from a point inside (or on the edge of) a rect leaves it.
Vector2 exitPoint(const Rect& r, Vector2 c, Vector2 d)
{
    // The nearest edge ahead of the ray sets the distance. Components within 1e-6 of zero are
    // ignored; otherwise rounding in cos or sin could make a ray that runs along its own edge stop
    // at its start.
    float t = 1e30f;
    if (d.x > 1e-6f)
        t = std::min(t, (r.xMax() - c.x) / d.x);
    else if (d.x < -1e-6f)
        t = std::min(t, (r.x - c.x) / d.x);
    if (d.y > 1e-6f)
        t = std::min(t, (r.yMax() - c.y) / d.y);
    else if (d.y < -1e-6f)
        t = std::min(t, (r.y - c.y) / d.y);
    return c + d * std::max(t, 0.0f);
}

// The part of the rect swept by a ray turning from `start` through `sweep` radians around c.
void radialFill(UiMesh& mesh, const Rect& r, Vector2 c, float start, float sweep, bool clockwise, const UvMap& uv,
                Color color)
{
    if (sweep <= 1e-6f)
        return;
    float dir = clockwise ? -1.0f : 1.0f;
    auto at = [&](float a) { return Vector2{std::cos(a), std::sin(a)}; };
    struct Point {
        float swept;
        Vector2 p;
    };
    std::vector<Point> pts;
    pts.push_back({0, exitPoint(r, c, at(start))});
    Vector2 corners[] = {{r.x, r.y}, {r.x, r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.y}};
    for (Vector2 k : corners) {
        Vector2 d = k - c;
        if (d.magnitude() < 1e-4f)
            continue;
        // The angle is measured from the start in the turning direction and wrapped into one turn.
        // Clockwise from 90 degrees, a corner at 45 is swept at 45, while one at 135 gives -45 and
        // wraps to 315. Corners inside the sweep become fan points, since a straight line between
        // two sides would cut them off.
        float swept = (std::atan2(d.y, d.x) - start) * dir;
        swept = std::fmod(swept, 2 * kPi);
        if (swept < 0)
            swept += 2 * kPi;
        // A corner lying on the first or last ray is left out, as that ray's own exit point
        // already covers it.
        if (swept > 1e-5f && swept < sweep - 1e-5f)
            pts.push_back({swept, k});
    }
    pts.push_back({sweep, exitPoint(r, c, at(start + dir * sweep))});
    std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.swept < b.swept; });
    UiVertex centre{c, uv(c), color};
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        UiVertex a{pts[i].p, uv(pts[i].p), color}, b{pts[i + 1].p, uv(pts[i + 1].p), color};
        // Swapping a and b keeps the same winding whichever way the fill turns.
        if (clockwise)
            mesh.addTriangle(centre, b, a);
        else
            mesh.addTriangle(centre, a, b);
    }
}

} // namespace

void Image::populateMesh(UiMesh& mesh) const
{
    mesh.clear();
    if (!rectNode())
        return;
    SpritePtr sprite = activeSprite();
    // A sprite that was assigned and then taken away with its bundle shows nothing.
    if (!sprite && (m_overrideSprite || m_sprite))
        return;
    Color color = drawColor();
    Vector2 uvMin{0, 0}, uvMax{1, 1};
    Vector4 border;
    if (sprite) {
        const auto& tex = sprite->texture();
        if (tex && tex->width() > 0 && tex->height() > 0) {
            float tw = float(tex->width()), th = float(tex->height());
            const Rect& sr = sprite->rect();
            uvMin = {sr.x / tw, sr.y / th};
            uvMax = {sr.xMax() / tw, sr.yMax() / th};
            border = {sprite->border().x / tw, sprite->border().y / th, sprite->border().z / tw, sprite->border().w / th};
        }
    }

    if (type == ImageType::Sliced && sprite) {
        Rect r = rectNode()->rect();
        float ppu = pixelsPerUnit();
        Vector4 b = sprite->border();
        // Positions use borders in canvas units, while us and vs below use them as texture
        // fractions, so border art keeps its scale as the middle stretches.
        float bl = b.x / ppu, bb = b.y / ppu, br = b.z / ppu, bt = b.w / ppu;
        // Borders wider than the rect shrink in proportion instead of overlapping.
        if (bl + br > r.width && bl + br > 0) {
            // Borders of 30 and 10 in a rect 20 wide give k = 0.5, hence 15 and 5; the middle
            // column then has no width and is skipped below.
            float k = r.width / (bl + br);
            bl *= k, br *= k;
        }
        if (bb + bt > r.height && bb + bt > 0) {
            float k = r.height / (bb + bt);
            bb *= k, bt *= k;
        }
        float xs[] = {r.x, r.x + bl, r.xMax() - br, r.xMax()};
        float ys[] = {r.y, r.y + bb, r.yMax() - bt, r.yMax()};
        float us[] = {uvMin.x, uvMin.x + border.x, uvMax.x - border.z, uvMax.x};
        float vs[] = {uvMin.y, uvMin.y + border.y, uvMax.y - border.w, uvMax.y};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                if (x == 1 && y == 1 && !fillCenter)
                    continue;
                if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0)
                    continue;
                mesh.addQuad({xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, color);
            }
        return;
    }

    // A sliced image without a sprite also gets here and is drawn as one plain rectangle.
    Rect r = drawingRect(sprite.get());
    UvMap uv{r, uvMin, uvMax};
    if (type != ImageType::Filled) {
        mesh.addQuad({r.x, r.y}, {r.xMax(), r.yMax()}, uvMin, uvMax, color);
        return;
    }
    float fill = m_fillAmount;
    if (fill <= 0)
        return;
    int origin = fillOrigin;
    switch (fillMethod) {
    case FillMethod::Horizontal: {
        // A fill of 0.25 on a rect 200 wide with origin 1 gives w = 50: the quad covers the
        // right-hand quarter and shows the last quarter of the sprite.
        float w = r.width * fill;
        Vector2 mn{origin == 1 ? r.xMax() - w : r.x, r.y}, mx{origin == 1 ? r.xMax() : r.x + w, r.yMax()};
        mesh.addQuad(mn, mx, uv(mn), uv(mx), color);
        return;
    }
    case FillMethod::Vertical: {
        float h = r.height * fill;
        Vector2 mn{r.x, origin == 1 ? r.yMax() - h : r.y}, mx{r.xMax(), origin == 1 ? r.yMax() : r.y + h};
        mesh.addQuad(mn, mx, uv(mn), uv(mx), color);
        return;
    }
    case FillMethod::Radial90: {
        Vector2 corners[] = {{r.x, r.y}, {r.x, r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.y}};
        float normals[] = {45, -45, -135, 135};
        int o = std::clamp(origin, 0, 3);
        float n = normals[o] * kPi / 180;
        // The normal points from the corner into the rect, and the sweep starts 45 degrees to one
        // side of it. Clockwise from the lower-left corner that is 90 degrees, straight up, and a
        // full fill ends at 0, along the bottom.
        float start = fillClockwise ? n + kPi / 4 : n - kPi / 4;
        radialFill(mesh, r, corners[o], start, fill * kPi / 2, fillClockwise, uv, color);
        return;
    }
    case FillMethod::Radial180: {
        Vector2 mids[] = {{r.x + r.width / 2, r.y}, {r.x, r.y + r.height / 2}, {r.x + r.width / 2, r.yMax()},
                          {r.xMax(), r.y + r.height / 2}};
        float normals[] = {90, 0, -90, 180};
        int o = std::clamp(origin, 0, 3);
        float n = normals[o] * kPi / 180;
        // The half turn is centred on the inward normal: clockwise from the bottom edge it starts
        // at 180 degrees, passes 90 and at full fill ends at 0.
        float start = fillClockwise ? n + kPi / 2 : n - kPi / 2;
        radialFill(mesh, r, mids[o], start, fill * kPi, fillClockwise, uv, color);
        return;
    }
    case FillMethod::Radial360: {
        float starts[] = {-90, 0, 90, 180}; // bottom, right, top, left
        int o = std::clamp(origin, 0, 3);
        radialFill(mesh, r, rectCenter(r), starts[o] * kPi / 180, fill * 2 * kPi, fillClockwise, uv, color);
        return;
    }
    }
}

} // namespace nacre
