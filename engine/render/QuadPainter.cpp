#include "engine/render/QuadPainter.h"

#include "engine/render/TextureSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            // One rounding of the sum, as four pixels at a time round.
            int k = 255 - a;
            d[0] = uint8_t(mul255(1, r * a + d[0] * k));
            d[1] = uint8_t(mul255(1, g * a + d[1] * k));
            d[2] = uint8_t(mul255(1, b * a + d[2] * k));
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
    QuadStyle style;
    bool plain;        // untinted and no fog: texels go straight to blending
    bool noAdd;        // no fog colour added
    int rowWidth;      // the target's pixels a row
    bool fixedPoint;   // affine, nearest, a sprite: u and r in 16.16 at pixel (x, y) are
    int64_t u0, ux, uy, r0, rx, ry; // u0 + ux x + uy y (and r likewise)
};

inline void tintTexel(const Setup& s, const uint8_t* t, int& r, int& g, int& b, int& a)
{
    if (s.plain) {
        r = t[0], g = t[1], b = t[2], a = t[3];
        return;
    }
    const uint8_t* k = s.style.tint;
    const uint8_t* add = s.style.add;
    r = std::min(255, mul255(t[0], k[0]) + add[0]);
    g = std::min(255, mul255(t[1], k[1]) + add[1]);
    b = std::min(255, mul255(t[2], k[2]) + add[2]);
    a = mul255(t[3], k[3]);
}

// Nearest texels of a sprite's rectangle, stepping in 16.16 fixed point: the common case. Clamp
// is needed only when rounding carries an end of the span past the rectangle's edge.
template <BlendMode B, bool Plain, bool Clamp>
void spanNearestAffine(uint8_t* row, int xs, int xe, int32_t fu, int32_t fr, int32_t dfu, int32_t dfr, const Setup& s)
{
    const uint8_t* px = s.texture->pixels().data();
    const size_t stride = size_t(s.texture->width());
    const int32_t lox = s.window.x0, hix = s.window.x1 - 1, loy = s.window.y0, hiy = s.window.y1 - 1;
    uint8_t* d = row + size_t(xs) * 4;
    for (int x = xs; x < xe; ++x, fu += dfu, fr += dfr, d += 4) {
        int32_t tx = fu >> 16, ty = fr >> 16;
        if constexpr (Clamp)
            tx = std::clamp(tx, lox, hix), ty = std::clamp(ty, loy, hiy);
        const uint8_t* t = px + (size_t(ty) * stride + size_t(tx)) * 4;
        if constexpr (Plain) {
            if constexpr (B == BlendMode::Normal) {
                if (t[3] == 255) {
                    std::memcpy(d, t, 4);
                    continue;
                }
            }
            blendPixel<B>(d, t[0], t[1], t[2], t[3]);
        } else {
            int cr, cg, cb, ca;
            tintTexel(s, t, cr, cg, cb, ca);
            blendPixel<B>(d, cr, cg, cb, ca);
        }
    }
}

// Normal blending four pixels at a time: two channels per 16-bit lane, through the compiler's
// vector types (SSE2 here, NEON on a device), rounding exactly as the one-pixel path does. Sprite
// edges change alpha every few pixels, so blending never branches on it; a group wholly
// see-through or wholly opaque is skipped or copied. Texels come contiguous (unturned, one texel a
// pixel), along one row (unturned, scaled), or anywhere (turned).
using U32x4 = uint32_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));

// The alpha bytes of two pixels read as one 64-bit word.
constexpr uint64_t kAlphas = 0xff000000ff000000ull;

inline U32x4 splat(uint32_t v) { return U32x4{v, v, v, v}; }

// Both 16-bit halves of each lane hold the lane's value.
inline U32x4 pairs(U32x4 v) { return v | v << 16; }

// x / 255, rounded, for x up to 255 x 255, in each 16-bit lane: (y + (y >> 8)) >> 8 with
// y = x + 128, which is the high half of y x 257 (one multiply where the vector unit has it).
inline U16x8 div255(U16x8 x)
{
    x += 128;
#if defined(__SSE2__)
    return (U16x8)_mm_mulhi_epu16((__m128i)x, _mm_set1_epi16(257));
#else
    return (x + (x >> 8)) >> 8;
#endif
}

// Source words over opaque destination words; a see-through destination takes the general "over".
// The destination's alphas are tested as two 64-bit words: reading lanes out of a vector costs a
// trip through memory.
[[gnu::always_inline]] inline void blendGroup(uint8_t* d, U32x4 src)
{
    uint64_t lo, hi;
    std::memcpy(&lo, d, 8), std::memcpy(&hi, d + 8, 8);
    if ((lo & hi & kAlphas) != kAlphas) {
        for (int k = 0; k < 4; ++k)
            blendPixel<BlendMode::Normal>(d + k * 4, int(src[k] & 255), int(src[k] >> 8 & 255), int(src[k] >> 16 & 255),
                                          int(src[k] >> 24));
        return;
    }
    const U32x4 low = splat(0x00ff00ffu);
    U32x4 dst;
    std::memcpy(&dst, d, 16);
    U32x4 a = pairs(src >> 24), keep = splat(0x00ff00ffu) - a;
    U16x8 rb = div255((U16x8)(src & low) * (U16x8)a + (U16x8)(dst & low) * (U16x8)keep);
    U16x8 ga = div255((U16x8)(src >> 8 & low) * (U16x8)a + (U16x8)(dst >> 8 & low) * (U16x8)keep);
    dst = (U32x4)rb | (U32x4)ga << 8 | splat(0xff000000u);
    std::memcpy(d, &dst, 16);
}

// Texels times the tint (each channel's 0..255 in rbTint and gaTint).
inline U32x4 tintGroup(U32x4 t, U32x4 rbTint, U32x4 gaTint)
{
    const U32x4 low = splat(0x00ff00ffu);
    U16x8 rb = div255((U16x8)(t & low) * (U16x8)rbTint);
    U16x8 ga = div255((U16x8)(t >> 8 & low) * (U16x8)gaTint);
    return (U32x4)rb | (U32x4)ga << 8;
}

enum class Fetch { Contiguous, Row, Anywhere };

// room: pixels from d to the row's end (at least n).
template <Fetch F, bool Tinted>
void spanNormalGroups(uint8_t* d, int n, int room, int32_t fu, int32_t fr, int32_t dfu, int32_t dfr, const Setup& s)
{
    const uint8_t* px = s.texture->pixels().data();
    const size_t stride = size_t(s.texture->width());
    const uint8_t* rowTexels = px + size_t(fr >> 16) * stride * 4;
    U32x4 rbTint{}, gaTint{};
    if constexpr (Tinted) {
        const uint8_t* k = s.style.tint;
        rbTint = splat(uint32_t(k[0]) | uint32_t(k[2]) << 16);
        gaTint = splat(uint32_t(k[1]) | uint32_t(k[3]) << 16);
    }
    auto texel = [&](int32_t u, int32_t r) {
        uint32_t t;
        if constexpr (F == Fetch::Anywhere)
            std::memcpy(&t, px + (size_t(r >> 16) * stride + size_t(u >> 16)) * 4, 4);
        else
            std::memcpy(&t, rowTexels + size_t(u >> 16) * 4, 4);
        return t;
    };
    int i = 0;
    if constexpr (F == Fetch::Contiguous) {
        // The group's alphas are tested as two 64-bit words and its texels move as one vector,
        // with no lanes to unpack.
        const uint8_t* p = rowTexels + size_t(fu >> 16) * 4;
        for (; i + 4 <= n; i += 4, d += 16, p += 16) {
            uint64_t lo, hi;
            std::memcpy(&lo, p, 8), std::memcpy(&hi, p + 8, 8);
            if (((lo | hi) & kAlphas) == 0)
                continue;
            if (!Tinted && (lo & hi & kAlphas) == kAlphas) {
                std::memcpy(d, p, 16);
                continue;
            }
            U32x4 t;
            std::memcpy(&t, p, 16);
            if constexpr (Tinted)
                t = tintGroup(t, rbTint, gaTint);
            blendGroup(d, t);
        }
    }
#if defined(__SSE2__)
    if constexpr (F == Fetch::Anywhere) {
        // Turned: four texels' offsets at once, (u, r) as the 16-bit halves of a lane times
        // (1, stride) (positions stay below 32768), then four loads straight into the vector.
        const __m128i mul = _mm_set1_epi32(int(uint32_t(stride) << 16 | 1u)), high = _mm_set1_epi32(int(0xffff0000u));
        const __m128i alpha = _mm_set1_epi32(int(0xff000000u)), zero = _mm_setzero_si128();
        const __m128i du = _mm_set1_epi32(4 * dfu), dr = _mm_set1_epi32(4 * dfr);
        __m128i u = _mm_setr_epi32(fu, fu + dfu, fu + 2 * dfu, fu + 3 * dfu);
        __m128i r = _mm_setr_epi32(fr, fr + dfr, fr + 2 * dfr, fr + 3 * dfr);
        auto load = [&](int32_t at) {
            int32_t t;
            std::memcpy(&t, px + size_t(uint32_t(at)) * 4, 4);
            return _mm_cvtsi32_si128(t);
        };
        for (; i + 4 <= n; i += 4, d += 16) {
            alignas(16) int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at),
                            _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(u, 16), _mm_and_si128(r, high)), mul));
            u = _mm_add_epi32(u, du), r = _mm_add_epi32(r, dr);
            __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load(at[0]), load(at[1])),
                                           _mm_unpacklo_epi32(load(at[2]), load(at[3])));
            __m128i a = _mm_and_si128(v, alpha);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xffff)
                continue;
            if constexpr (!Tinted) {
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xffff) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
                    continue;
                }
            }
            U32x4 t = (U32x4)v;
            if constexpr (Tinted)
                t = tintGroup(t, rbTint, gaTint);
            blendGroup(d, t);
        }
        fu = _mm_cvtsi128_si32(u), fr = _mm_cvtsi128_si32(r);
    }
#endif
    for (; F != Fetch::Contiguous && i + 4 <= n; i += 4, d += 16) {
        uint32_t t0 = texel(fu, fr), t1 = texel(fu + dfu, fr + dfr), t2 = texel(fu + 2 * dfu, fr + 2 * dfr),
                 t3 = texel(fu + 3 * dfu, fr + 3 * dfr);
        fu += 4 * dfu, fr += 4 * dfr;
        uint32_t all = t0 & t1 & t2 & t3, any = t0 | t1 | t2 | t3;
        if ((any >> 24) == 0)
            continue;
        U32x4 t{t0, t1, t2, t3};
        if constexpr (!Tinted) {
            if ((all >> 24) == 255) {
                std::memcpy(d, &t, 16);
                continue;
            }
        } else {
            t = tintGroup(t, rbTint, gaTint);
        }
        blendGroup(d, t);
    }
    if (i == n)
        return;
    // The last one to three pixels as a group of their own, the missing lanes see-through.
    if constexpr (F == Fetch::Contiguous)
        fu += i * dfu;
    uint32_t t[4] = {0, 0, 0, 0};
    int rest = n - i;
    for (int k = 0; k < rest; ++k, fu += dfu, fr += dfr)
        t[k] = texel(fu, fr);
    U32x4 src{t[0], t[1], t[2], t[3]};
    if constexpr (Tinted)
        src = tintGroup(src, rbTint, gaTint);
    // See-through lanes give their pixels back unchanged, so with room in the row the group
    // blends in place; at the row's end through a copy.
    if (room >= i + 4) {
        blendGroup(d, src);
        return;
    }
    uint8_t group[16];
    std::memset(group, 255, 16);
    std::memcpy(group, d, size_t(rest) * 4);
    blendGroup(group, src);
    std::memcpy(d, group, size_t(rest) * 4);
}

// Texel positions of a span's ends; whether both lie inside the sprite's rectangle (then every
// texel between does).
struct SpanStart {
    int64_t fu, fr;
    bool inside;
};

inline SpanStart spanStart(int xs, int xe, int y, const Setup& s)
{
    int64_t fu = s.u0 + s.ux * xs + s.uy * y, fr = s.r0 + s.rx * xs + s.ry * y;
    int64_t n = xe - xs - 1;
    int64_t u1 = (fu + n * s.ux) >> 16, r1 = (fr + n * s.rx) >> 16, u0 = fu >> 16, r0 = fr >> 16;
    bool inside = std::min(u0, u1) >= s.window.x0 && std::max(u0, u1) < s.window.x1 && std::min(r0, r1) >= s.window.y0 &&
                  std::max(r0, r1) < s.window.y1;
    return {fu, fr, inside};
}

template <BlendMode B>
void spanNearestAffine(uint8_t* row, int xs, int xe, int y, const Setup& s)
{
    SpanStart at = spanStart(xs, xe, y, s);
    auto go = [&]<bool Plain, bool Clamp>() {
        spanNearestAffine<B, Plain, Clamp>(row, xs, xe, int32_t(at.fu), int32_t(at.fr), int32_t(s.ux), int32_t(s.rx), s);
    };
    if (s.plain)
        at.inside ? go.template operator()<true, false>() : go.template operator()<true, true>();
    else
        at.inside ? go.template operator()<false, false>() : go.template operator()<false, true>();
}

// Normal blending without fog, four pixels at a time where the span lies inside the sprite.
template <Fetch F, bool Tinted>
void spanNormal(uint8_t* row, int xs, int xe, int y, const Setup& s)
{
    SpanStart at = spanStart(xs, xe, y, s);
    if (at.inside)
        spanNormalGroups<F, Tinted>(row + size_t(xs) * 4, xe - xs, s.rowWidth - xs, int32_t(at.fu), int32_t(at.fr),
                                    int32_t(s.ux), int32_t(s.rx), s);
    else
        spanNearestAffine<BlendMode::Normal, !Tinted, true>(row, xs, xe, int32_t(at.fu), int32_t(at.fr), int32_t(s.ux),
                                                           int32_t(s.rx), s);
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

// Ceiling of a float already held within int range.
inline int ceilInt(float v)
{
    int i = int(v);
    return i + (float(i) < v);
}

// One edge of the quad on the target: the rows it spans and its x along them.
struct Edge {
    float yLow, yHigh, x, slope; // x at yLow, x per row
};

// Hands every row's span inside the convex quad to span(row, xs, xe, y, py): pixel centres from
// the row's left crossing up to, not including, its right one, so that quads sharing an edge
// never both take a pixel.
template <class Span>
void forEachSpan(const PixelTarget& target, const PixelBox& box, const Vector2 (&corners)[4], Span&& span)
{
    Edge edges[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        Vector2 a = corners[i], b = corners[(i + 1) & 3];
        if (a.y == b.y)
            continue; // a flat edge bounds no row
        if (a.y > b.y)
            std::swap(a, b);
        edges[count++] = {a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y)};
    }
    const float lox = float(box.x0), hix = float(box.x1);
    if (count == 2 && edges[0].slope == 0 && edges[1].slope == 0) {
        // Upright sides (an unturned sprite): every row has the same span; the rows are those
        // both sides cross, tested as below.
        const Edge &a = edges[0], &b = edges[1];
        float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        int xs = ceilInt(std::clamp(lo - 0.5f, lox, hix)), xe = ceilInt(std::clamp(hi - 0.5f, lox, hix));
        if (xs >= xe)
            return;
        for (int y = box.y0; y < box.y1; ++y) {
            float py = float(y) + 0.5f;
            if (py >= a.yLow && py < a.yHigh && py >= b.yLow && py < b.yHigh)
                span(target.row(y), xs, xe, y, py);
        }
        return;
    }
    // Every row tests all four edges without branching on which it crosses: an edge missing
    // (flat) crosses no row.
    for (int i = count; i < 4; ++i)
        edges[i] = {1e30f, -1e30f, 0, 0};
    for (int y = box.y0; y < box.y1; ++y) {
        float py = float(y) + 0.5f;
        float lo = 1e30f, hi = -1e30f;
        int crossings = 0;
        for (const Edge& e : edges) {
            bool crosses = py >= e.yLow && py < e.yHigh;
            float x = e.x + (py - e.yLow) * e.slope;
            lo = crosses ? std::min(lo, x) : lo, hi = crosses ? std::max(hi, x) : hi;
            crossings += crosses;
        }
        if (crossings < 2)
            continue;
        int xs = ceilInt(std::clamp(lo - 0.5f, lox, hix)), xe = ceilInt(std::clamp(hi - 0.5f, lox, hix));
        if (xs >= xe)
            continue;
        uint8_t* row = target.row(y);
        span(row, xs, xe, y, py);
    }
}

template <BlendMode B>
void paintRows(const PixelTarget& target, const PixelBox& box, const Vector2 (&corners)[4], const Setup& s)
{
    // The span painter is chosen once for the whole quad.
    auto rows = [&](auto&& span) { forEachSpan(target, box, corners, span); };
    if (!s.texture) {
        rows([&](uint8_t* row, int xs, int xe, int, float) { spanFlat<B>(row, xs, xe, s.style); });
    } else if (!s.fixedPoint) {
        rows([&](uint8_t* row, int xs, int xe, int, float py) { spanGeneral<B>(row, xs, xe, py, s); });
    } else if (B == BlendMode::Normal && s.noAdd) {
        auto normal = [&]<Fetch F, bool Tinted>() {
            rows([&](uint8_t* row, int xs, int xe, int y, float) { spanNormal<F, Tinted>(row, xs, xe, y, s); });
        };
        auto fetched = [&]<bool Tinted>() {
            if (s.rx != 0)
                normal.template operator()<Fetch::Anywhere, Tinted>();
            else if (s.ux == 65536)
                normal.template operator()<Fetch::Contiguous, Tinted>();
            else
                normal.template operator()<Fetch::Row, Tinted>();
        };
        s.plain ? fetched.template operator()<false>() : fetched.template operator()<true>();
    } else {
        rows([&](uint8_t* row, int xs, int xe, int y, float) { spanNearestAffine<B>(row, xs, xe, y, s); });
    }
}

} // namespace

// A quad ready to paint: its mapping worked out, its corners and pixels on the target.
struct QuadPainter::Prepared {
    Setup s;
    Vector2 corners[4];
    PixelBox box;
};

QuadPainter::QuadPainter() = default;
QuadPainter::~QuadPainter() = default;

bool QuadPainter::paint(const PixelTarget& target, const PixelBox& clip, const Matrix4x4& M, bool perspective,
                        float nearZ, float farZ, const RenderQuad& q, const QuadStyle& style)
{
    Prepared p;
    if (!prepare(p, target, clip, M, perspective, nearZ, farZ, q, style))
        return false;
    paintRows(target, p, p.box);
    return true;
}

bool QuadPainter::add(const PixelTarget& target, const PixelBox& clip, const Matrix4x4& localToScreen,
                      bool perspective, float nearZ, float farZ, const RenderQuad& quad, const QuadStyle& style)
{
    if (m_count == m_quads.size())
        m_quads.emplace_back();
    if (!prepare(m_quads[m_count], target, clip, localToScreen, perspective, nearZ, farZ, quad, style))
        return false;
    ++m_count;
    return true;
}

void QuadPainter::flush(const PixelTarget& target, const PixelBox& clearBox, const Color* clear)
{
    // Sprites lie anywhere on a frame larger than the caches: drawn one after another, each
    // blended row is a miss. Band by band (about 128 KiB of pixels), the rows blended (and the
    // clear before them) stay in the cache, and every pixel still takes its quads in order.
    const int bandRows = std::max(8, (128 << 10) / std::max(1, target.width * 4));
    const int bands = (std::max(0, target.height) + bandRows - 1) / bandRows;
    // Each band's quads in drawing order: counted, then placed, band after band in one list.
    m_bandStart.assign(size_t(bands) + 1, 0);
    for (size_t i = 0; i < m_count; ++i)
        for (int b = m_quads[i].box.y0 / bandRows, e = (m_quads[i].box.y1 - 1) / bandRows; b <= e; ++b)
            ++m_bandStart[size_t(b) + 1];
    for (int b = 0; b < bands; ++b)
        m_bandStart[size_t(b) + 1] += m_bandStart[size_t(b)];
    m_bandQuads.resize(m_bandStart[size_t(bands)]);
    m_bandFill.assign(m_bandStart.begin(), m_bandStart.end() - 1);
    for (size_t i = 0; i < m_count; ++i)
        for (int b = m_quads[i].box.y0 / bandRows, e = (m_quads[i].box.y1 - 1) / bandRows; b <= e; ++b)
            m_bandQuads[m_bandFill[size_t(b)]++] = uint32_t(i);
    for (int b = 0; b < bands; ++b) {
        const int b0 = b * bandRows, b1 = std::min(target.height, b0 + bandRows);
        if (clear) {
            PixelBox c{clearBox.x0, std::max(clearBox.y0, b0), clearBox.x1, std::min(clearBox.y1, b1)};
            if (!c.empty())
                fillPixels(target, c, *clear);
        }
        for (uint32_t k = m_bandStart[size_t(b)]; k < m_bandStart[size_t(b) + 1]; ++k) {
            const Prepared& p = m_quads[m_bandQuads[k]];
            paintRows(target, p, {p.box.x0, std::max(p.box.y0, b0), p.box.x1, std::min(p.box.y1, b1)});
        }
    }
    m_count = 0;
}

void QuadPainter::paintRows(const PixelTarget& target, const Prepared& p, const PixelBox& rows)
{
    switch (p.s.style.blend) {
    case BlendMode::Normal:
        nacre::paintRows<BlendMode::Normal>(target, rows, p.corners, p.s);
        break;
    case BlendMode::Additive:
        nacre::paintRows<BlendMode::Additive>(target, rows, p.corners, p.s);
        break;
    case BlendMode::Multiply:
        nacre::paintRows<BlendMode::Multiply>(target, rows, p.corners, p.s);
        break;
    }
}

bool QuadPainter::prepare(Prepared& p, const PixelTarget& target, const PixelBox& clip, const Matrix4x4& M,
                          bool perspective, float nearZ, float farZ, const RenderQuad& q, const QuadStyle& style)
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

    Setup& s = p.s;
    s = Setup{};
    s.style = style;
    s.texture = q.texture && !q.texture->isDestroyed() && q.texture->width() > 0 && q.texture->height() > 0 &&
                        q.texture->pixels().size() >= size_t(q.texture->width()) * size_t(q.texture->height()) * 4
                    ? q.texture
                    : nullptr;
    s.tiled = q.tiled;
    s.rowWidth = target.width;
    s.noAdd = style.add[0] == 0 && style.add[1] == 0 && style.add[2] == 0;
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
        if (s.affine && !q.tiled && s.texture->filterMode == FilterMode::Point) {
            // Texel positions at pixel centres, as 16.16 steps from pixel (0, 0); 16.16 holds
            // positions below 32768, so a quad whose mapping reaches beyond takes the general path.
            const auto& m = s.map.m;
            double w = m[2][2];
            double ux = m[0][0] / w, uy = m[0][1] / w, u0 = (m[0][2] + 0.5 * (m[0][0] + m[0][1])) / w;
            double rx = m[1][0] / w, ry = m[1][1] / w, r0 = (m[1][2] + 0.5 * (m[1][0] + m[1][1])) / w;
            auto reach = [&](double a, double ax, double ay) {
                return std::max({std::fabs(a + ax * box.x0 + ay * box.y0), std::fabs(a + ax * box.x1 + ay * box.y0),
                                 std::fabs(a + ax * box.x0 + ay * box.y1), std::fabs(a + ax * box.x1 + ay * box.y1)});
            };
            s.fixedPoint = reach(u0, ux, uy) < 30000 && reach(r0, rx, ry) < 30000;
            auto fixed = [](double v) { return int64_t(std::llround(v * 65536.0)); };
            s.u0 = fixed(u0), s.ux = fixed(ux), s.uy = fixed(uy), s.r0 = fixed(r0), s.rx = fixed(rx), s.ry = fixed(ry);
        }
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
    std::copy(std::begin(corners), std::end(corners), p.corners);
    p.box = box;
    return true;
}

} // namespace nacre
