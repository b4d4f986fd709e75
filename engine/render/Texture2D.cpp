/*
 * Pixel storage is replaced in one place, adopt, which keeps the buffer, its way of being freed,
 * the size and the pending edits in step. Blank textures, decoded images and destruction all pass
 * through it. Decoding reads the size from the header first, so an oversized picture is refused
 * before its pixels are allocated. Edits gather in a second buffer that apply copies over the
 * drawn pixels.
 */
#include "engine/render/Texture2D.h"

#include <stb/stb_image.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nacre {

namespace {
// Larger sides are refused whatever the budget: stb_image counts in int.
constexpr int kMaxSide = 16384;
// Relaxed access is enough, as the number stands alone and orders no other data.
std::atomic<uint64_t> g_pixelBudget{Texture2D::kDefaultPixelBudget};

// stb_image takes the length as an int, so a longer input would be cut by the casts below.
bool fitsInt(std::string_view bytes, std::string* error)
{
    if (bytes.size() > size_t(INT_MAX)) {
        if (error)
            *error = "the image data is too large";
        return false;
    }
    return true;
}
} // namespace

Texture2D::Texture2D(int width, int height)
{
    reset(width, height);
}

uint64_t Texture2D::pixelBudget() { return g_pixelBudget.load(std::memory_order_relaxed); }

void Texture2D::setPixelBudget(uint64_t pixels) { g_pixelBudget.store(pixels, std::memory_order_relaxed); }

// Takes ownership of pixels; the assignment frees the old buffer with its own release function.
// Null pixels force the size to 0 x 0. Pending edits are dropped because they belong to the old
// picture.
void Texture2D::adopt(uint8_t* pixels, void (*release)(void*), int width, int height)
{
    m_pixels = std::unique_ptr<uint8_t[], FreePixels>(pixels, FreePixels{release});
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
    m_size = size_t(m_width) * size_t(m_height) * 4;
    m_edits.clear();
    m_edits.shrink_to_fit();
}

void Texture2D::reset(int width, int height)
{
    width = width > 0 ? width : 0;
    height = height > 0 ? height : 0;
    // Widened before multiplying: 50000 x 50000 x 4 is ten billion, far beyond an int.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // calloc's zero bytes are the transparent black. An empty size skips it, since calloc of
    // nothing may return null or a pointer.
    auto* pixels = static_cast<uint8_t*>(bytes ? std::calloc(bytes, 1) : nullptr);
    // Thrown before adopt, so the old picture survives a failed allocation.
    if (bytes && !pixels)
        throw std::bad_alloc();
    adopt(pixels, std::free, width, height);
}

bool Texture2D::probe(std::string_view bytes, int& width, int& height, std::string* error)
{
    if (!fitsInt(bytes, error))
        return false;
    int channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width, &height,
                               &channels)) {
        if (error)
            *error = std::string("not a PNG or JPEG image (") + stbi_failure_reason() + ")";
        return false;
    }
    return true;
}

bool Texture2D::loadImage(std::string_view bytes, std::string* error, uint64_t maxPixels)
{
    int w = 0, h = 0;
    if (!probe(bytes, w, h, error))
        return false;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        if (error)
            *error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, outside 1 to " +
                     std::to_string(kMaxSide);
        return false;
    }
    // With the default budget of 16777216 pixels, 8192 x 4096 is refused though both sides pass
    // the test above.
    if (uint64_t(w) * uint64_t(h) > maxPixels) {
        if (error)
            *error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, over the budget of " +
                     std::to_string(maxPixels) + " pixels a texture may have";
        return false;
    }
    int channels = 0;
    // The final 4 asks for RGBA whatever the file holds, which matches the four bytes a pixel that
    // adopt counts. channels receives the file's own number.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                          &channels, 4);
    if (!data) {
        if (error)
            *error = std::string("the image does not decode (") + stbi_failure_reason() + ")";
        return false;
    }
    adopt(data, stbi_image_free, w, h);
    return true;
}

std::shared_ptr<Texture2D> Texture2D::decode(std::string_view bytes, std::string* error)
{
    auto texture = std::make_shared<Texture2D>();
    if (!texture->loadImage(bytes, error))
        return nullptr;
    return texture;
}

Color32 Texture2D::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    // In a texture 10 wide, (3, 2) is pixel 23 and starts at byte 92.
    const uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::setPixel(int x, int y, Color32 c)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    // Writes the drawn pixels directly. An edit copy already made does not see this, and apply
    // will overwrite it.
    uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

Color32 Texture2D::editedPixel(int x, int y) const
{
    if (m_edits.empty())
        return pixel(x, y);
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    const uint8_t* p = &m_edits[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::editPixel(int x, int y, Color32 c)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    // The bounds test comes first, so an edit outside the picture does not create the copy.
    uint8_t* p = &editPixels()[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

std::span<uint8_t> Texture2D::editPixels()
{
    // An empty texture has no pixels to copy and yields an empty span. The span is good until
    // apply or adopt clears the edits.
    if (m_edits.empty() && m_size)
        m_edits.assign(m_pixels.get(), m_pixels.get() + m_size);
    return m_edits;
}

void Texture2D::apply()
{
    if (m_edits.empty() || m_edits.size() != m_size)
        return;
    // Copied into the existing buffer rather than swapped, so spans over the drawn pixels stay
    // valid.
    std::memcpy(m_pixels.get(), m_edits.data(), m_size);
    m_edits.clear();
    m_edits.shrink_to_fit();
}

void Texture2D::onDestroyed()
{
    // Frees pixels and edits at once, even while others still hold the object; it then reads as a
    // 0 x 0 texture.
    adopt(nullptr, nullptr, 0, 0);
}

} // namespace nacre
