// World drawing in script: textures (with pixel reads and writes that drawing sees once applied),
// render textures, sprites, shaders and materials, the renderers with their sorting layers, and
// the render and quality settings. Pixel positions count from the lower-left, as the screen's do.
#include "engine/core/QualitySettings.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/Material.h"
#include "engine/render/QuadRenderer.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/SpriteRenderer.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nacre {

namespace {

std::string sizeOf(const Texture2D& t) { return std::to_string(t.width()) + " x " + std::to_string(t.height()); }

// Works in script coordinates, before the row is turned into a stored one, so the message shows
// the numbers the script passed. Positions count from zero: in a 4 x 4 texture 3 is the last valid
// column and 4 is refused. A texture without pixels refuses every position.
void checkPixel(const Texture2D& t, int x, int y)
{
    if (x < 0 || y < 0 || x >= t.width() || y >= t.height())
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                                sizeOf(t) + " texture");
}

// Guards the block functions below, which loop without further checks. Touching the far edge is
// fine: x 2 with w 2 fits a width of 4, while w 3 does not. A block with no width or height passes
// even at x equal to the width, and the loops then do nothing.
void checkBlock(const Texture2D& t, int x, int y, int w, int h)
{
    if (x < 0 || y < 0 || w < 0 || h < 0 || long(x) + w > t.width() || long(y) + h > t.height())
        throw std::out_of_range("the block at (" + std::to_string(x) + ", " + std::to_string(y) + ") of " +
                                std::to_string(w) + " x " + std::to_string(h) + " pixels is not inside the " +
                                sizeOf(t) + " texture");
}

// Rounds to the nearest step by adding a half before truncating, so 0.5 gives 127.5 + 0.5 = 128.
// The comparison with zero comes first because it is false for NaN, which therefore becomes 0
// instead of reaching the integer cast.
uint8_t toByte(float v) { return v > 0 ? (v < 1 ? uint8_t(v * 255.0f + 0.5f) : uint8_t(255)) : uint8_t(0); }
Color32 toColor32(Color c) { return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}; }
Color toColor(Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// Scripts count rows from the bottom; pixels are stored top row first.
int storedRow(const Texture2D& t, int y) { return t.height() - 1 - y; }

std::shared_ptr<Texture2D> newTexture(int width, int height)
{
    // The size is tested before the texture is constructed, so a refused size makes no object.
    RenderTexture::checkSize(width, height, "a texture");
    return std::make_shared<Texture2D>(width, height);
}

Color getPixel(const Texture2D& t, int x, int y)
{
    // Must come before storedRow: a y past the top would otherwise turn into a negative stored
    // row.
    checkPixel(t, x, y);
    return toColor(t.editedPixel(x, storedRow(t, y)));
}

// The write lands among the texture's edits, which getPixel reads back at once but drawing shows
// only after Apply. The colour is reduced to bytes here.
void setPixel(Texture2D& t, int x, int y, Color c)
{
    checkPixel(t, x, y);
    t.editPixel(x, storedRow(t, y), toColor32(c));
}

Color getPixelBilinear(const Texture2D& t, float u, float v)
{
    // With no pixels there is no texel to wrap to, so this has to be settled before the sampling
    // below.
    if (t.width() <= 0 || t.height() <= 0)
        throw std::out_of_range("the texture has no pixels");
    // The finite test is needed beside the range test, because comparing NaN with the limit is
    // false and would let it through to the integer casts.
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1e6f || std::fabs(v) > 1e6f)
        throw std::invalid_argument("u and v must be finite numbers within a million");
    // The four pixels around the point (writes included), wrapped by the texture's own modes.
    float fu = u * float(t.width()) - 0.5f, fr = (1 - v) * float(t.height()) - 0.5f;
    // Pixel centres lie at half positions, hence the half taken off above: with width 4, u 0.125
    // gives 0, exactly the first pixel, and u 0.5 gives 1.5, midway between pixels 1 and 2. For v,
    // 1 - v turns the script's upward direction into stored rows. Floor is used because a plain
    // cast would round -0.5 to 0 instead of -1.
    float bu = std::floor(fu), br = std::floor(fr);
    // The weights of the right and lower neighbours, from 0 up to 1. At u 0 and width 4, fu is
    // -0.5 and bu is -1, so the weight is 0.5 between the pixel beyond the left edge and pixel 0.
    float wu = fu - bu, wr = fr - br;
    // Both neighbours are wrapped separately, since either one can fall outside. In the u 0 case
    // above, the pair is -1 and 0; tiling turns -1 into the last column, while clamping holds it
    // at column 0.
    int xs[2] = {wrapTexel(int(bu), t.width(), t.wrapModeU), wrapTexel(int(bu) + 1, t.width(), t.wrapModeU)};
    int ys[2] = {wrapTexel(int(br), t.height(), t.wrapModeV), wrapTexel(int(br) + 1, t.height(), t.wrapModeV)};
    // The order matters to mix: first the left and right pixels of one stored row, then the left
    // and right of the row below it.
    Color32 c[4] = {t.editedPixel(xs[0], ys[0]), t.editedPixel(xs[1], ys[0]), t.editedPixel(xs[0], ys[1]),
                    t.editedPixel(xs[1], ys[1])};
    auto mix = [&](uint8_t a, uint8_t b, uint8_t cc, uint8_t d) {
        // Blends across each row, then between the rows, and scales to 0..1 only at the end,
        // without rounding to bytes. With a 0, b 255, wu 0.25 and wr 0 the result is 63.75 / 255 =
        // 0.25. Alpha is blended like the other channels and does not weight them.
        return ((a * (1 - wu) + b * wu) * (1 - wr) + (cc * (1 - wu) + d * wu) * wr) / 255.0f;
    };
    return {mix(c[0].r, c[1].r, c[2].r, c[3].r), mix(c[0].g, c[1].g, c[2].g, c[3].g), mix(c[0].b, c[1].b, c[2].b, c[3].b),
            mix(c[0].a, c[1].a, c[2].a, c[3].a)};
}

// Returns colours left to right, bottom row first, so the entry at zero-based index k is the pixel
// (x + k % w, y + k / w). In a block 2 wide, index 2 is the first pixel of the second row up.
// Writes not yet applied are included.
std::vector<Color> getPixels(const Texture2D& t, int x, int y, int w, int h)
{
    checkBlock(t, x, y, w, h);
    std::vector<Color> out;
    // Widened before multiplying, so that the product is not computed in int.
    out.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.push_back(toColor(t.editedPixel(x + i, storedRow(t, y + j))));
    return out;
}

// Takes colours in the order getPixels returns them, so a block can be read, changed and written
// back. Both checks run before the first write, so a refused call leaves the texture as it was.
void setPixels(Texture2D& t, int x, int y, int w, int h, const std::vector<Color>& colors)
{
    checkBlock(t, x, y, w, h);
    // The count must match exactly, neither short nor long, because the loop below advances k once
    // per pixel with no bounds test of its own.
    if (colors.size() != size_t(w) * size_t(h))
        throw std::invalid_argument(std::to_string(colors.size()) + " colours for a block of " + std::to_string(w) + " x " +
                                    std::to_string(h) + " pixels");
    size_t k = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            t.editPixel(x + i, storedRow(t, y + j), toColor32(colors[k++]));
}

void loadImage(Texture2D& t, const LuaByteArray& bytes)
{
    std::string error;
    // The view only borrows the script's bytes for the length of the call. The decoder's own
    // message becomes the script error.
    if (!t.loadImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
        throw std::runtime_error(error);
}

LuaByteArray encodeToPng(const Texture2D& t)
{
    if (t.width() <= 0 || t.height() <= 0)
        throw std::runtime_error("the texture has no pixels");
    // A copy, so that pending writes can be laid over it while the texture itself stays as it is:
    // encoding does not apply anything.
    std::vector<uint8_t> pixels(t.pixels().begin(), t.pixels().end());
    // Without pending writes the copied pixels are already right and the pass over every pixel is
    // skipped. The loops use stored rows directly, with no storedRow call, because PNG also keeps
    // its top row first.
    if (t.hasEdits())
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) {
                Color32 c = t.editedPixel(x, y);
                // Four bytes per pixel, rows packed without gaps: at width 4, pixel (1, 2) starts
                // at byte (2 * 4 + 1) * 4 = 36.
                std::memcpy(&pixels[(size_t(y) * size_t(t.width()) + size_t(x)) * 4], &c, 4);
            }
    std::string png = encodePng(pixels.data(), t.width(), t.height());
    // An empty result is how the encoder's failure shows here; it becomes an error so that a
    // script does not save an empty file.
    if (png.empty())
        throw std::runtime_error("the texture could not be encoded");
    // Copied by range, not as a C string, since PNG data contains zero bytes.
    return LuaByteArray(png.begin(), png.end());
}

// From the active render texture's block at (x, y) into this texture at (destX, destY); seen by
// drawing once applied.
void readPixels(Texture2D& t, int x, int y, int w, int h, int destX, int destY)
{
    const RenderTexturePtr& source = RenderTexture::active();
    if (!source)
        throw std::runtime_error("no render texture is active (set RenderTexture.active first)");
    // Source and destination blocks are both checked before anything is written. Each side then
    // turns its rows with its own height, as the two textures may differ: from a source 8 high to
    // a target 4 high, script row 0 is stored row 7 in one and row 3 in the other.
    checkBlock(*source, x, y, w, h);
    checkBlock(t, destX, destY, w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            t.editPixel(destX + i, storedRow(t, destY + j), source->pixel(x + i, storedRow(*source, y + j)));
}

// Narrows any texture to one with pixels, sharing ownership with the caller. Null passes through
// as null, which lets a material's main texture be cleared; callers that need a texture must test
// for it, as createSprite does. Render textures pass, being Texture2D themselves.
std::shared_ptr<Texture2D> asTexture2D(const std::shared_ptr<Texture>& t)
{
    if (!t)
        return nullptr;
    auto t2 = std::dynamic_pointer_cast<Texture2D>(t);
    if (!t2)
        throw std::invalid_argument("that texture has no pixels to draw");
    return t2;
}

std::shared_ptr<Sprite> createSprite(const std::shared_ptr<Texture>& texture, std::optional<Rect> rect,
                                     std::optional<Vector2> pivot, std::optional<float> pixelsPerUnit)
{
    auto t = asTexture2D(texture);
    // asTexture2D lets null through, and the default rectangle below reads the texture's size, so
    // null has to stop here.
    if (!t)
        throw std::invalid_argument("a sprite needs a texture");
    // Omitted arguments fall back one by one. A 64 x 32 texture given alone yields the rectangle
    // (0, 0, 64, 32) with the pivot in its middle, which at 100 pixels per unit is 0.64 x 0.32
    // world units.
    Rect r = rect.value_or(Rect(0, 0, float(t->width()), float(t->height())));
    return Sprite::create(t, r, pivot.value_or(Vector2{0.5f, 0.5f}), pixelsPerUnit.value_or(Sprite::kDefaultPixelsPerUnit));
}

std::shared_ptr<Material> newMaterial(const std::shared_ptr<Shader>& shader) { return std::make_shared<Material>(shader); }
// Makes a separate object, so setting the copy's colour or blend mode leaves the source material
// alone.
std::shared_ptr<Material> copyMaterial(const Material& m)
{
    auto copy = std::make_shared<Material>(m);
    return copy;
}

// Refuses NaN and infinity in either component; zero and negative values pass. The name in what
// starts the message, so the script sees which property was refused.
void checkFinite(Vector2 v, const char* what)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
        throw std::invalid_argument(std::string(what) + " must be finite numbers");
}

} // namespace

// Registers the types with the script state, base before derived: Texture, Texture2D, then
// RenderTexture, and Renderer before the sprite and quad renderers. The helpers above serve as the
// bound functions, and their exceptions are the errors the descriptions speak of. Those
// description strings are written for script authors, so a change in behaviour should change them
// too.
void bindRenderTypes(LuaState& state)
{
    LuaEnum<FilterMode>(state, "FilterMode", "How a texture is sampled between its pixels.")
        .value("Point", FilterMode::Point, "The nearest pixel: crisp, and the fastest.")
        .value("Bilinear", FilterMode::Bilinear, "A blend of the four nearest pixels: smooth.")
        .value("Trilinear", FilterMode::Trilinear, "As Bilinear (this renderer keeps no mipmaps).");
    LuaEnum<TextureWrapMode>(state, "TextureWrapMode", "What a texture shows beyond its edges.")
        .value("Repeat", TextureWrapMode::Repeat, "Tiles it.")
        .value("Clamp", TextureWrapMode::Clamp, "Holds the edge pixels.")
        .value("Mirror", TextureWrapMode::Mirror, "Tiles it, every other copy mirrored.")
        .value("MirrorOnce", TextureWrapMode::MirrorOnce, "Mirrors it once, then holds the edge.");
    LuaEnum<BlendMode>(state, "BlendMode", "How a surface's colour meets what is drawn below it.")
        .value("Normal", BlendMode::Normal, "Over it, by alpha.")
        .value("Additive", BlendMode::Additive, "Adds its light to it.")
        .value("Multiply", BlendMode::Multiply, "Darkens it by its colour.");
    // By these formulas, density 0.1 gives about 0.63 fog at distance 10 in both exponential
    // modes, but at distance 5 it is 0.39 for the plain one and 0.22 for the squared one, which
    // stays clearer up close. Linear fog from 10 to 30 is half at 20.
    LuaEnum<FogMode>(state, "FogMode", "How fog thickens with distance.")
        .value("Linear", FogMode::Linear, "From none at fogStartDistance to all at fogEndDistance.")
        .value("Exponential", FogMode::Exponential, "1 - e^(-density d).")
        .value("ExponentialSquared", FogMode::ExponentialSquared, "1 - e^(-(density d)^2).");

    LuaClass<Bounds>(state, "Bounds", "An axis-aligned box in world space.")
        .readonly<&Bounds::center>("center", "Its middle.")
        .readonly<&Bounds::size>("size", "Its width, height and depth.")
        .readonly<&Bounds::extents>("extents", "Half its size.")
        .readonly<&Bounds::min>("min", "Its lowest corner.")
        .readonly<&Bounds::max>("max", "Its highest corner.");

    // Because wrapMode reads only the horizontal mode, a script that saves and restores it loses a
    // different vertical mode; saving wrapModeU and wrapModeV keeps both.
    LuaClass<Texture, Asset>(state, "Texture", "A picture the renderer samples: its size and how it is sampled.")
        .readonly<&Texture::width>("width", "Its width in pixels.")
        .readonly<&Texture::height>("height", "Its height in pixels.")
        .property<&Texture::filterMode>("filterMode", "How it is sampled between pixels.")
        .property<&Texture::wrapMode, &Texture::setWrapMode>("wrapMode", "What it shows beyond its edges, both ways (reads the horizontal one).")
        .property<&Texture::wrapModeU>("wrapModeU", "What it shows beyond its left and right edges.")
        .property<&Texture::wrapModeV>("wrapModeV", "What it shows beyond its bottom and top edges.");
    // GetPixels and SetPixels each have two forms; the short ones pass the whole texture to the
    // same helpers, so the checks and the row order are shared. SetPixels with colours alone
    // therefore needs exactly width times height of them. LoadImage can change the size, so
    // positions worked out earlier may no longer fit.
    LuaClass<Texture2D, Texture>(state, "Texture2D", "A picture's pixels, readable and writable; writes are drawn once applied.")
        .function<&newTexture>("New", "width, height", "A transparent black texture (each side 1 to 8192).")
        .method<&getPixel>("GetPixel", "x, y", "The colour of a pixel, from the lower-left; outside the texture is an error.")
        .method<&setPixel>("SetPixel", "x, y, color", "Sets a pixel (drawn after Apply); outside the texture is an error.")
        .method<&getPixelBilinear>("GetPixelBilinear", "u, v", "The colour at u, v (0..1 across it), blended, wrapped by its wrap modes.")
        .method<&getPixels, [](const Texture2D& t) { return getPixels(t, 0, 0, t.width(), t.height()); }>(
            "GetPixels", "x, y, blockWidth, blockHeight", "The colours of a block (all of it without arguments), rows from the bottom.")
        .method<&setPixels, [](Texture2D& t, const std::vector<Color>& c) { setPixels(t, 0, 0, t.width(), t.height(), c); }>(
            "SetPixels", "x, y, blockWidth, blockHeight, colors", "Sets a block (all of it with colours alone), rows from the bottom.")
        .method<&Texture2D::apply>("Apply", "Makes the pixel writes visible to drawing.")
        .method<&loadImage>("LoadImage", "data", "Replaces size and pixels with a PNG or JPEG image; bad data is an error.")
        .method<&encodeToPng>("EncodeToPNG", "Its pixels (writes included) as PNG bytes.")
        .method<&readPixels>("ReadPixels", "x, y, blockWidth, blockHeight, destX, destY",
                             "Copies a block of the active render texture here (drawn after Apply).");
    // Inherits the pixel functions of Texture2D. The active texture is one static setting shared
    // by all scripts, not one per texture, and assigning nil leaves ReadPixels with no source,
    // which it reports as an error.
    LuaClass<RenderTexture, Texture2D>(state, "RenderTexture", "A texture cameras draw into, for sprites, UI images and materials to show.")
        .function<[](int w, int h) { return std::make_shared<RenderTexture>(w, h); }>(
            "New", "width, height", "A transparent black render texture (each side 1 to 8192).")
        .staticProperty<[] { return RenderTexture::active(); }, [](std::shared_ptr<RenderTexture> t) { RenderTexture::setActive(std::move(t)); }>(
            "active", "The render texture Texture2D.ReadPixels reads, or nil.");
    // Scripts get no setters here: showing another rectangle or pivot means creating another
    // sprite.
    LuaClass<Sprite, Asset>(state, "Sprite", "A rectangle of a texture, as images and sprite renderers show it.")
        .function<&createSprite>("Create", "texture, rect, pivot, pixelsPerUnit",
                                 "A sprite of a texture's rectangle (all of it), pivot 0..1 (the middle), pixels per unit (100).")
        .readonly<&Sprite::texture>("texture", "The texture it shows part of.")
        .readonly<&Sprite::rect>("rect", "Its rectangle of the texture, in pixels from the lower-left.")
        .readonly<&Sprite::size>("size", "Its size in pixels.")
        .readonly<&Sprite::pivot>("pivot", "Its pivot, as a fraction of its size from its lower-left corner.")
        .readonly<&Sprite::pixelsPerUnit>("pixelsPerUnit", "Its pixels per world unit.");

    // There is no New, so scripts obtain shaders through Find and should test for nil before use.
    LuaClass<Shader>(state, "Shader", "A built-in way of drawing a surface, found by name.")
        .function<[](const std::string& name) { return Shader::find(name); }>(
            "Find", "name", "Sprites/Default, Sprites/Additive, Sprites/Multiply or Sprites/Lit (tinted by the ambient light); nil for another name.")
        .readonly<&Shader::name>("name", "Its name.")
        .readonly<&Shader::blendMode>("blendMode", "The blend mode materials take from it.")
        .readonly<&Shader::lit>("isLit", "Whether RenderSettings.ambientLight tints it.");
    // The order of assignments matters: setting shader replaces the blend mode, so a blend mode of
    // one's own has to be set afterwards. The mainTexture setter converts before it assigns, so a
    // texture of the wrong kind raises an error and the old one stays, while nil clears it.
    LuaClass<Material, Asset>(state, "Material", "How a renderer is drawn: shader, colour, blend mode, main texture.")
        .function<&newMaterial, &copyMaterial>("New", "shaderOrMaterial", "A material of a shader, or a copy of a material.")
        .property<&Material::shader, &Material::setShader>("shader", "Its shader; setting it also takes the shader's blend mode.")
        .property<&Material::color>("color", "Multiplies the renderer's colour.")
        .property<&Material::blendMode, &Material::setBlendMode>("blendMode", "How its colour meets what is drawn below.")
        .property<[](const Material& m) { return m.mainTexture; },
                  [](Material& m, const std::shared_ptr<Texture>& t) { m.mainTexture = asTexture2D(t); }>(
            "mainTexture", "The texture a quad renderer shows.")
        .property<[](const Material& m) { return m.mainTextureOffset; },
                  [](Material& m, Vector2 v) {
                      // Checked before the assignment, so a refused value leaves the previous
                      // offset in place.
                      checkFinite(v, "mainTextureOffset");
                      m.mainTextureOffset = v;
                  }>("mainTextureOffset", "Where in the texture a quad starts (fractions; moving it scrolls).")
        .property<[](const Material& m) { return m.mainTextureScale; },
                  [](Material& m, Vector2 v) {
                      // Same order as for the offset. A scale of (2, 1) shows the texture twice
                      // across the quad and once up it.
                      checkFinite(v, "mainTextureScale");
                      m.mainTextureScale = v;
                  }>("mainTextureScale", "How many times the texture repeats across a quad.");

    // Reading material has a side effect, the copy, which is why its getter takes a non-const
    // Renderer. Changes made through sharedMaterial show on every renderer using that material;
    // changes made through material show on this one alone. Code that only wants to look should
    // read sharedMaterial.
    LuaClass<Renderer, Behaviour>(state, "Renderer", "Something drawn in the world, in a sorting layer and order.")
        .property<&Renderer::sortingLayerName, &Renderer::setSortingLayerName>(
            "sortingLayerName", "Its sorting layer, by name (app.json render.sortingLayers; an unknown name is an error).")
        .property<&Renderer::sortingLayerID, &Renderer::setSortingLayerID>("sortingLayerID", "Its sorting layer, by id.")
        .property<&Renderer::sortingOrder>("sortingOrder", "Within its layer, higher orders draw over lower ones.")
        .property<&Renderer::sharedMaterial, &Renderer::setSharedMaterial>(
            "sharedMaterial", "The material it shares with others; nil draws as Sprites/Default.")
        .property<[](Renderer& r) { return r.material(); }, &Renderer::setMaterial>(
            "material", "Its own material: the first read makes a copy of the shared one for it alone.")
        .readonly<&Renderer::bounds>("bounds", "The world box around what it draws.")
        .readonly<&Renderer::isVisible>("isVisible", "Whether a camera drew it in the last frame drawn.");
    // Flipping about the pivot moves an off-centre sprite: one 2 units wide with its pivot at 0.25
    // spans -0.5 to 1.5, and -1.5 to 0.5 once flipX is set.
    LuaClass<SpriteRenderer, Renderer>(state, "SpriteRenderer", "Draws a sprite in the world, around its pivot.")
        .property<&SpriteRenderer::sprite, &SpriteRenderer::setSprite>("sprite", "The sprite it draws; nil draws nothing.")
        .property<&SpriteRenderer::color, &SpriteRenderer::setColor>("color", "Multiplies the sprite's colours.")
        .property<&SpriteRenderer::flipX>("flipX", "Mirrors it left to right about the pivot.")
        .property<&SpriteRenderer::flipY>("flipY", "Mirrors it bottom to top about the pivot.");
    // Here size is the quad's extent in the world, and the material's scale and offset decide
    // which part of the texture fills it. A size of (4, 2) reaches 2 units to either side of the
    // node and 1 up and down.
    LuaClass<QuadRenderer, Renderer>(state, "QuadRenderer", "Draws its material's main texture on a rectangle, tiled and wrapped.")
        .property<&QuadRenderer::size, &QuadRenderer::setSize>("size", "Its width and height in world units, centred on the node.")
        .property<&QuadRenderer::color>("color", "Multiplies the texture's colours.");

    // An empty type that only gives the binder something to attach static members to; no instance
    // is made. The two settings tables below use the same device.
    struct SortingLayerLib {};
    // The lookups fail differently: an unknown name gives nil, an unknown id an empty string,
    // which counts as true in Lua and so must be compared with "".
    LuaClass<SortingLayerLib>(state, "SortingLayer", "The bands world renderers draw in, back to front (app.json render.sortingLayers).")
        .staticProperty<[] { return SortingLayer::names(); }>("layers", "The layer names, back to front.")
        .function<[](const std::string& name) { return SortingLayer::idOf(name); }>("NameToID", "name", "The id of a layer, or nil.")
        .function<&SortingLayer::nameOf>("IDToName", "id", "The name of a layer id, or \"\".");

    struct RenderSettingsLib {};
    using RS = RenderSettings;
    // Each property reads and writes the static member directly, with no copy held on the script
    // side, so engine code and scripts see each other's changes at once.
    LuaClass<RenderSettingsLib>(state, "RenderSettings", "Scene-wide settings of world drawing: ambient light and fog.")
        .staticProperty<[] { return RS::ambientLight; }, [](Color c) { RS::ambientLight = c; }>(
            "ambientLight", "Multiplies surfaces of lit shaders (Sprites/Lit); white leaves them as they are.")
        .staticProperty<[] { return RS::fog; }, [](bool v) { RS::fog = v; }>(
            "fog", "Whether world renderers fade towards fogColor with their distance from the camera.")
        .staticProperty<[] { return RS::fogColor; }, [](Color c) { RS::fogColor = c; }>("fogColor", "The colour of the fog.")
        .staticProperty<[] { return RS::fogMode; }, [](FogMode m) { RS::fogMode = m; }>("fogMode", "How the fog thickens with distance.")
        .staticProperty<[] { return RS::fogDensity; }, [](float v) { RS::fogDensity = v; }>(
            "fogDensity", "The density of exponential fog.")
        .staticProperty<[] { return RS::fogStartDistance; }, [](float v) { RS::fogStartDistance = v; }>(
            "fogStartDistance", "Where linear fog begins.")
        .staticProperty<[] { return RS::fogEndDistance; }, [](float v) { RS::fogEndDistance = v; }>(
            "fogEndDistance", "Where linear fog covers everything.");

    struct QualitySettingsLib {};
    // On a 60 Hz display a count of 1 gives 60 frames a second, 2 gives 30 and 4 gives 15.
    LuaClass<QualitySettingsLib>(state, "QualitySettings", "How frames are paced and shown.")
        .staticProperty<&QualitySettings::vSyncCount, &QualitySettings::setVSyncCount>(
            "vSyncCount", "0: frames at Application.targetFrameRate; 1 to 4: shown at the display's refresh, each lasting that many.");
}

} // namespace nacre
