#include "engine/render/QuadPainter.h"

#include "engine/render/TextureSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nacre {

namespace {

// A pixel coordinate as an int, held to [lo, hi] before converting (a far-off corner must not
// overflow).
inline int pixelIn(float v, int lo, int hi)
{
    return v > float(lo) ? (v < float(hi) ? int(v) : hi) : lo;
}

inline int mul255(int a, int b)
{
    int x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

template <BlendMode B>
inline void blendPixel(uint8_t* d, int r, int g, int b, int a)
{
    if constexpr (B == BlendMode::Normal) {
        if (a == 0)
            return;
        if (a == 255) {
            d[0] = uint8_t(r), d[1] = uint8_t(g), d[2] = uint8_t(b), d[3] = 255;
            return;
        }
        if (d[3] == 255) {
            int k = 255 - a;
            d[0] = uint8_t(mul255(r, a) + mul255(d[0], k));
            d[1] = uint8_t(mul255(g, a) + mul255(d[1], k));
            d[2] = uint8_t(mul255(b, a) + mul255(d[2], k));
            return;
        }
        // Over a see-through pixel (a render texture's): the general "over".
        int da = d[3], keep = mul255(da, 255 - a), oa = a + keep;
        if (oa == 0)
            return;
        d[0] = uint8_t((r * a + d[0] * keep + oa / 2) / oa);
        d[1] = uint8_t((g * a + d[1] * keep + oa / 2) / oa);
        d[2] = uint8_t((b * a + d[2] * keep + oa / 2) / oa);
        d[3] = uint8_t(oa);
    } else if constexpr (B == BlendMode::Additive) {
        if (a == 0)
            return;
        d[0] = uint8_t(std::min(255, d[0] + mul255(r, a)));
        d[1] = uint8_t(std::min(255, d[1] + mul255(g, a)));
        d[2] = uint8_t(std::min(255, d[2] + mul255(b, a)));
        d[3] = uint8_t(d[3] + mul255(a, 255 - d[3]));
    } else {
        if (a == 0)
            return;
        // Towards the source colour by its alpha: a see-through texel darkens nothing.
        d[0] = uint8_t(mul255(d[0], 255 - a + mul255(r, a)));
        d[1] = uint8_t(mul255(d[1], 255 - a + mul255(g, a)));
        d[2] = uint8_t(mul255(d[2], 255 - a + mul255(b, a)));
    }
}

// A 3 x 3 matrix, row-major, acting on column vectors (x, y, 1).
struct Mat3 {
    double m[3][3];
};

bool invert(const Mat3& a, Mat3& out)
{
    const auto& m = a.m;
    double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return false;
    double k = 1.0 / det;
    out.m[0][0] = c00 * k;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    out.m[1][0] = c01 * k;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    out.m[2][0] = c02 * k;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return true;
}

Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// Everything a span needs: the texel mapping of screen pixels, the texture and the style.
struct Setup {
    Mat3 map;          // (pixel x, pixel y, 1) -> (u w, r w, w): texels from the left and the top
    bool affine;       // w is constant: u and r step by fixed amounts along a row
    const Texture2D* texture;
    TexelWindow window;
    bool tiled;
    const QuadStyle* style;
    bool plain;        // untinted and no fog: texels go straight to blending
};

inline void tintTexel(const Setup& s, const uint8_t* t, int& r, int& g, int& b, int& a)
{
    if (s.plain) {
        r = t[0], g = t[1], b = t[2], a = t[3];
        return;
    }
    const uint8_t* k = s.style->tint;
    const uint8_t* add = s.style->add;
    r = std::min(255, mul255(t[0], k[0]) + add[0]);
    g = std::min(255, mul255(t[1], k[1]) + add[1]);
    b = std::min(255, mul255(t[2], k[2]) + add[2]);
    a = mul255(t[3], k[3]);
}

// Nearest texels of a sprite's rectangle, stepping in 16.16 fixed point: the common case.
template <BlendMode B>
void spanNearestAffine(uint8_t* row, int xs, int xe, double u, double r, double du, double dr, const Setup& s)
{
    const uint8_t* px = s.texture->pixels().data();
    const size_t stride = size_t(s.texture->width());
    const int64_t lox = int64_t(s.window.x0), hix = int64_t(s.window.x1 - 1);
    const int64_t loy = int64_t(s.window.y0), hiy = int64_t(s.window.y1 - 1);
    int64_t fu = int64_t(std::llround(u * 65536.0)), fr = int64_t(std::llround(r * 65536.0));
    const int64_t dfu = int64_t(std::llround(du * 65536.0)), dfr = int64_t(std::llround(dr * 65536.0));
    for (int x = xs; x < xe; ++x, fu += dfu, fr += dfr) {
        int64_t tx = std::clamp<int64_t>(fu >> 16, lox, hix), ty = std::clamp<int64_t>(fr >> 16, loy, hiy);
        const uint8_t* t = px + (size_t(ty) * stride + size_t(tx)) * 4;
        uint8_t* d = row + size_t(x) * 4;
        if (s.plain) {
            if constexpr (B == BlendMode::Normal) {
                if (t[3] == 255) {
                    std::memcpy(d, t, 4);
                    continue;
                }
            }
            blendPixel<B>(d, t[0], t[1], t[2], t[3]);
            continue;
        }
        int cr, cg, cb, ca;
        tintTexel(s, t, cr, cg, cb, ca);
        blendPixel<B>(d, cr, cg, cb, ca);
    }
}

// Any filter, wrap and projection, through the sampler.
template <BlendMode B>
void spanGeneral(uint8_t* row, int xs, int xe, float py, const Setup& s)
{
    TextureSampler sampler(*s.texture, s.window);
    const auto& m = s.map.m;
    for (int x = xs; x < xe; ++x) {
        double px = x + 0.5;
        double w = m[2][0] * px + m[2][1] * py + m[2][2];
        if (!(std::fabs(w) > 1e-12))
            continue;
        double u = (m[0][0] * px + m[0][1] * py + m[0][2]) / w;
        double r = (m[1][0] * px + m[1][1] * py + m[1][2]) / w;
        uint8_t t[4];
        sampler.sample(float(u), float(r), t);
        int cr, cg, cb, ca;
        tintTexel(s, t, cr, cg, cb, ca);
        blendPixel<B>(row + size_t(x) * 4, cr, cg, cb, ca);
    }
}

template <BlendMode B>
void spanFlat(uint8_t* row, int xs, int xe, const QuadStyle& st)
{
    int r = std::min(255, st.tint[0] + st.add[0]), g = std::min(255, st.tint[1] + st.add[1]),
        b = std::min(255, st.tint[2] + st.add[2]), a = st.tint[3];
    for (int x = xs; x < xe; ++x)
        blendPixel<B>(row + size_t(x) * 4, r, g, b, a);
}

template <BlendMode B>
void paintRows(const PixelTarget& target, const PixelBox& box, const Vector2 (&corners)[4], const Setup& s)
{
    for (int y = box.y0; y < box.y1; ++y) {
        float py = float(y) + 0.5f;
        // The row's span inside the convex quad: pixel centres from its left crossing up to, not
        // including, its right one, so that quads sharing an edge never both take a pixel.
        float lo = 1e30f, hi = -1e30f;
        int crossings = 0;
        for (int i = 0; i < 4; ++i) {
            Vector2 a = corners[i], b = corners[(i + 1) & 3];
            if ((a.y <= py && py < b.y) || (b.y <= py && py < a.y)) {
                float x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
                lo = std::min(lo, x), hi = std::max(hi, x);
                ++crossings;
            }
        }
        if (crossings < 2)
            continue;
        int xs = pixelIn(std::ceil(lo - 0.5f), box.x0, box.x1), xe = pixelIn(std::ceil(hi - 0.5f), box.x0, box.x1);
        if (xs >= xe)
            continue;
        uint8_t* row = target.row(y);
        if (!s.texture) {
            spanFlat<B>(row, xs, xe, *s.style);
        } else if (s.affine && !s.tiled && s.texture->filterMode == FilterMode::Point) {
            const auto& m = s.map.m;
            double px = xs + 0.5, w = m[2][2];
            spanNearestAffine<B>(row, xs, xe, (m[0][0] * px + m[0][1] * py + m[0][2]) / w,
                                 (m[1][0] * px + m[1][1] * py + m[1][2]) / w, m[0][0] / w, m[1][0] / w, s);
        } else {
            spanGeneral<B>(row, xs, xe, py, s);
        }
    }
}

} // namespace

bool QuadPainter::paint(const PixelTarget& target, const PixelBox& clip, const Matrix4x4& M, bool perspective,
                        float nearZ, float farZ, const RenderQuad& q, const QuadStyle& style)
{
    PixelBox bounds{std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, target.width),
                    std::min(clip.y1, target.height)};
    if (bounds.empty() || !target.data)
        return false;
    const Vector2 local[4] = {q.min, {q.max.x, q.min.y}, q.max, {q.min.x, q.max.y}};
    Vector2 corners[4];
    int beforeNear = 0, beyondFar = 0;
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    const float eyeZ = std::max(nearZ, 1e-4f);
    for (int i = 0; i < 4; ++i) {
        Vector4 p = M.apply(Vector3{local[i].x, local[i].y, 0});
        beforeNear += p.z < nearZ;
        beyondFar += p.z > farZ;
        // A perspective projection cannot place a corner at or behind the eye.
        if (perspective && p.z < eyeZ)
            return false;
        float w = perspective ? p.w : 1.0f;
        corners[i] = {p.x / w, p.y / w};
        if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y))
            return false;
        minX = std::min(minX, corners[i].x), maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y), maxY = std::max(maxY, corners[i].y);
    }
    if (beforeNear == 4 || beyondFar == 4)
        return false;
    PixelBox box{pixelIn(std::floor(minX), bounds.x0, bounds.x1), pixelIn(std::floor(minY), bounds.y0, bounds.y1),
                 pixelIn(std::ceil(maxX) + 1, bounds.x0, bounds.x1), pixelIn(std::ceil(maxY) + 1, bounds.y0, bounds.y1)};
    if (box.empty())
        return false;

    Setup s{};
    s.style = &style;
    s.texture = q.texture && !q.texture->isDestroyed() && q.texture->width() > 0 && q.texture->height() > 0 &&
                        q.texture->pixels().size() >= size_t(q.texture->width()) * size_t(q.texture->height()) * 4
                    ? q.texture
                    : nullptr;
    s.tiled = q.tiled;
    s.plain = style.tint[0] == 255 && style.tint[1] == 255 && style.tint[2] == 255 && style.tint[3] == 255 &&
              style.add[0] == 0 && style.add[1] == 0 && style.add[2] == 0;
    if (s.texture) {
        // (s, t) across the quad -> homogeneous pixels, inverted, then on to texels.
        double dx = double(q.max.x) - q.min.x, dy = double(q.max.y) - q.min.y;
        Mat3 h{{{M.at(0, 0) * dx, M.at(0, 1) * dy, M.at(0, 0) * q.min.x + M.at(0, 1) * q.min.y + M.at(0, 3)},
                {M.at(1, 0) * dx, M.at(1, 1) * dy, M.at(1, 0) * q.min.x + M.at(1, 1) * q.min.y + M.at(1, 3)},
                {M.at(3, 0) * dx, M.at(3, 1) * dy, M.at(3, 0) * q.min.x + M.at(3, 1) * q.min.y + M.at(3, 3)}}};
        Mat3 inv;
        if (!invert(h, inv))
            return false; // seen edge-on
        const double th = s.texture->height();
        Mat3 toTexels{{{double(q.u1) - q.u0, 0, q.u0}, {0, -(double(q.v1) - q.v0), th - q.v0}, {0, 0, 1}}};
        s.map = multiply(toTexels, inv);
        s.affine = std::fabs(s.map.m[2][0]) + std::fabs(s.map.m[2][1]) <= 1e-9 * std::fabs(s.map.m[2][2]);
        const int tw = s.texture->width(), tth = s.texture->height();
        if (q.tiled) {
            s.window = {0, 0, tw, tth, s.texture->wrapModeU, s.texture->wrapModeV};
        } else {
            // The sprite's own rectangle, in stored rows (top first).
            int x0 = std::clamp(int(std::floor(std::min(q.u0, q.u1))), 0, tw - 1);
            int x1 = std::clamp(int(std::ceil(std::max(q.u0, q.u1))), x0 + 1, tw);
            int y0 = std::clamp(int(std::floor(tth - std::max(q.v0, q.v1))), 0, tth - 1);
            int y1 = std::clamp(int(std::ceil(tth - std::min(q.v0, q.v1))), y0 + 1, tth);
            s.window = {x0, y0, x1, y1, TextureWrapMode::Clamp, TextureWrapMode::Clamp};
        }
    }
    switch (style.blend) {
    case BlendMode::Normal:
        paintRows<BlendMode::Normal>(target, box, corners, s);
        break;
    case BlendMode::Additive:
        paintRows<BlendMode::Additive>(target, box, corners, s);
        break;
    case BlendMode::Multiply:
        paintRows<BlendMode::Multiply>(target, box, corners, s);
        break;
    }
    return true;
}

} // namespace nacre
