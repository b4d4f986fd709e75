#include "engine/render/FrameBuffer.h"

#include "engine/core/AtomicFile.h"
#include "engine/render/TextureSampler.h"

// Debian's libstb carries the implementation.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace nacre {

FrameBuffer::FrameBuffer(int width, int height)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)), m_pixels(size_t(m_width) * size_t(m_height) * 4, 0)
{
}

void fillPixels(const PixelTarget& target, const PixelBox& box, Color c)
{
    int x0 = std::max(box.x0, 0), x1 = std::min(box.x1, target.width);
    int y0 = std::max(box.y0, 0), y1 = std::min(box.y1, target.height);
    if (x0 >= x1 || y0 >= y1 || !target.data)
        return;
    uint8_t px[4] = {uint8_t(clamp01(c.r) * 255 + 0.5f), uint8_t(clamp01(c.g) * 255 + 0.5f),
                     uint8_t(clamp01(c.b) * 255 + 0.5f), uint8_t(clamp01(c.a) * 255 + 0.5f)};
    // One pixel, then doubling copies: memcpy speed without reading bytes as wider words. Whole
    // rows are one run, so a full clear is a single run over the frame.
    auto fillRun = [&](uint8_t* d, size_t total) {
        size_t done = 4;
        std::memcpy(d, px, 4);
        while (done < total) {
            size_t n = std::min(done, total - done);
            std::memcpy(d + done, d, n);
            done += n;
        }
    };
    if (x0 == 0 && x1 == target.width) {
        fillRun(target.row(y1 - 1), size_t(target.width) * size_t(y1 - y0) * 4);
        return;
    }
    for (int y = y0; y < y1; ++y)
        fillRun(target.row(y) + size_t(x0) * 4, size_t(x1 - x0) * 4);
}

void FrameBuffer::clear(Color c) { fillPixels(target(), {0, 0, m_width, m_height}, c); }

Color FrameBuffer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {0, 0, 0, 0};
    const uint8_t* p = m_pixels.data() + (size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)) * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

std::string encodePng(const uint8_t* rgba, int width, int height)
{
    std::string out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
        &out, width, height, 4, rgba, width * 4);
    return out;
}

std::string FrameBuffer::encodePng() const { return nacre::encodePng(m_pixels.data(), m_width, m_height); }

bool FrameBuffer::savePng(const std::string& path, std::string* error) const
{
    std::string png = encodePng();
    if (png.empty()) {
        if (error)
            *error = "cannot encode the frame";
        return false;
    }
    return AtomicFile::write(path, png, error);
}

void Rasterizer::setClip(const Rect& clip)
{
    m_clip = clip;
    m_clipped = true;
}

void Rasterizer::resetClip() { m_clipped = false; }

namespace {

float edge(Vector2 a, Vector2 b, Vector2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

} // namespace

void Rasterizer::drawTriangle(const DrawVertex& a, const DrawVertex& b0, const DrawVertex& c0, const Texture2D* texture)
{
    float area = edge(a.position, b0.position, c0.position);
    if (std::fabs(area) < 1e-8f)
        return;
    // Counter-clockwise from here on, so one fill rule serves both windings.
    const DrawVertex& b = area > 0 ? b0 : c0;
    const DrawVertex& c = area > 0 ? c0 : b0;
    area = std::fabs(area);
    // Top-left rule: a pixel centre exactly on an edge belongs to one of the two triangles sharing it.
    auto topLeft = [](Vector2 from, Vector2 to) {
        float dx = to.x - from.x, dy = to.y - from.y;
        return dy < 0 || (dy == 0 && dx < 0);
    };
    bool tl0 = topLeft(b.position, c.position), tl1 = topLeft(c.position, a.position), tl2 = topLeft(a.position, b.position);
    float minX = std::min({a.position.x, b.position.x, c.position.x});
    float maxX = std::max({a.position.x, b.position.x, c.position.x});
    float minY = std::min({a.position.y, b.position.y, c.position.y});
    float maxY = std::max({a.position.y, b.position.y, c.position.y});
    float cx0 = 0, cy0 = 0, cx1 = float(m_target.width), cy1 = float(m_target.height);
    if (m_clipped) {
        cx0 = std::max(cx0, m_clip.x);
        cy0 = std::max(cy0, m_clip.y);
        cx1 = std::min(cx1, m_clip.xMax());
        cy1 = std::min(cy1, m_clip.yMax());
    }
    int x0 = std::max(int(std::floor(std::max(minX, cx0))), 0);
    int x1 = std::min(int(std::ceil(std::min(maxX, cx1))), m_target.width);
    int y0 = std::max(int(std::floor(std::max(minY, cy0))), 0);
    int y1 = std::min(int(std::ceil(std::min(maxY, cy1))), m_target.height);
    float inv = 1.0f / area;
    // Weights are linear in x along a row: start values per row, fixed steps per pixel.
    struct EdgeEq {
        Vector2 from, to;
        float at(Vector2 p) const { return edge(from, to, p); }
        float stepX() const { return -(to.y - from.y); }
    } e0{b.position, c.position}, e1{c.position, a.position}, e2{a.position, b.position};
    const float d0 = e0.stepX() * inv, d1 = e1.stepX() * inv, d2 = e2.stepX() * inv;
    const bool flat = a.color == b.color && b.color == c.color;
    // uv (0, 0) is the texture's bottom-left; stored rows start at the top.
    std::optional<TextureSampler> sampler;
    if (texture)
        sampler.emplace(*texture);
    const float texW = texture ? float(texture->width()) : 0, texH = texture ? float(texture->height()) : 0;
    constexpr float k255 = 1.0f / 255.0f;
    const bool opaqueFill = flat && !texture && a.color.a >= 1.0f;
    const uint8_t fill[4] = {uint8_t(clamp01(a.color.r) * 255 + 0.5f), uint8_t(clamp01(a.color.g) * 255 + 0.5f),
                             uint8_t(clamp01(a.color.b) * 255 + 0.5f), 255};
    for (int y = y0; y < y1; ++y) {
        float py = float(y) + 0.5f;
        // The row's span from the three edges, widened by a pixel; the exact test below decides.
        float lo = float(x0), hi = float(x1);
        for (auto [e, step] : {std::pair{&e0, d0}, {&e1, d1}, {&e2, d2}}) {
            float w = e->at({0.5f, py}) * inv; // weight at pixel centre x = 0
            if (step > 0)
                lo = std::max(lo, -w / step - 1.0f);
            else if (step < 0)
                hi = std::min(hi, -w / step + 1.0f);
            else if (w < 0)
                hi = lo - 1; // parallel to the row and outside
        }
        int xs = std::max(x0, int(std::floor(lo))), xe = std::min(x1, int(std::ceil(hi)) + 1);
        if (xs >= xe)
            continue;
        uint8_t* row = m_target.row(y);
        auto inside = [&](int x) {
            Vector2 p{float(x) + 0.5f, py};
            float w0 = e0.at(p) * inv, w1 = e1.at(p) * inv, w2 = e2.at(p) * inv;
            return !(w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2));
        };
        // A triangle's row is one run: find its ends exactly (evaluated per pixel, so a centre on an
        // edge shared by two triangles goes to exactly one of them), then fill between them.
        while (xs < xe && !inside(xs))
            ++xs;
        while (xe > xs && !inside(xe - 1))
            --xe;
        if (xs >= xe)
            continue;
        if (opaqueFill) {
            for (int x = xs; x < xe; ++x)
                std::memcpy(row + size_t(x) * 4, fill, 4);
            continue;
        }
        Vector2 p0{float(xs) + 0.5f, py};
        float w0 = e0.at(p0) * inv, w1 = e1.at(p0) * inv, w2 = e2.at(p0) * inv;
        for (int x = xs; x < xe; ++x, w0 += d0, w1 += d1, w2 += d2) {
            uint8_t* d = row + size_t(x) * 4;
            Color col = flat ? a.color
                             : Color{a.color.r * w0 + b.color.r * w1 + c.color.r * w2,
                                     a.color.g * w0 + b.color.g * w1 + c.color.g * w2,
                                     a.color.b * w0 + b.color.b * w1 + c.color.b * w2,
                                     a.color.a * w0 + b.color.a * w1 + c.color.a * w2};
            if (sampler) {
                Vector2 uv{a.uv.x * w0 + b.uv.x * w1 + c.uv.x * w2, a.uv.y * w0 + b.uv.y * w1 + c.uv.y * w2};
                uint8_t t[4];
                sampler->sample(uv.x * texW, (1.0f - uv.y) * texH, t);
                col = {col.r * t[0] * k255, col.g * t[1] * k255, col.b * t[2] * k255, col.a * t[3] * k255};
            }
            float sa = clamp01(col.a);
            if (sa <= 0)
                continue;
            if (d[3] == 255) {
                // Over an opaque pixel (the usual case under a full-screen panel) the result stays
                // opaque and needs no division.
                float keep = 1 - sa;
                d[0] = uint8_t(clamp01(col.r) * sa * 255.0f + d[0] * keep + 0.5f);
                d[1] = uint8_t(clamp01(col.g) * sa * 255.0f + d[1] * keep + 0.5f);
                d[2] = uint8_t(clamp01(col.b) * sa * 255.0f + d[2] * keep + 0.5f);
                continue;
            }
            float da = d[3] / 255.0f;
            float oa = sa + da * (1 - sa);
            float k = oa > 0 ? 1.0f / oa : 1.0f;
            auto mix = [&](float src, uint8_t dst) {
                float v = (clamp01(src) * sa + dst / 255.0f * da * (1 - sa)) * k;
                return uint8_t(clamp01(v) * 255.0f + 0.5f);
            };
            d[0] = mix(col.r, d[0]);
            d[1] = mix(col.g, d[1]);
            d[2] = mix(col.b, d[2]);
            d[3] = uint8_t(clamp01(oa) * 255.0f + 0.5f);
        }
    }
}

} // namespace nacre
