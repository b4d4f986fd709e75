// Reads a texture's colour at a texel position by its filter and wrap modes, within a window of
// the texture (a sprite's rectangle, so that an atlas never bleeds its neighbours in, or the whole
// texture). Positions are in texels from the left and from the top row, as pixels are stored.
#pragma once

#include "engine/render/Texture2D.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace nacre {

struct TexelWindow {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // [x0, x1) x [y0, y1), top row first
    TextureWrapMode wrapU = TextureWrapMode::Clamp, wrapV = TextureWrapMode::Clamp;
};

class TextureSampler {
public:
    // A texture with no pixels samples as opaque white.
    TextureSampler(const Texture2D& t, const TexelWindow& window)
        : m_pixels(t.pixels().data()), m_stride(t.width()), m_window(window),
          m_bilinear(t.filterMode != FilterMode::Point),
          m_empty(t.width() <= 0 || t.height() <= 0 || t.pixels().size() < size_t(t.width()) * size_t(t.height()) * 4 ||
                  window.x1 <= window.x0 || window.y1 <= window.y0)
    {
    }
    // The whole texture, wrapped by its own modes.
    explicit TextureSampler(const Texture2D& t)
        : TextureSampler(t, TexelWindow{0, 0, t.width(), t.height(), t.wrapModeU, t.wrapModeV})
    {
    }

    bool bilinear() const { return m_bilinear; }

    // RGBA, 0..255, at (u, r) in texels.
    void sample(float u, float r, uint8_t out[4]) const
    {
        if (m_empty) {
            out[0] = out[1] = out[2] = out[3] = 255;
            return;
        }
        // Far-off (or not a number) positions are brought within int range first.
        u = bounded(u), r = bounded(r);
        if (!m_bilinear) {
            std::memcpy(out, at(int(std::floor(u)), int(std::floor(r))), 4);
            return;
        }
        float fu = u - 0.5f, fr = r - 0.5f;
        float bu = std::floor(fu), br = std::floor(fr);
        int iu = int(bu), ir = int(br);
        int wu = int((fu - bu) * 256.0f), wr = int((fr - br) * 256.0f);
        const uint8_t* a = at(iu, ir);
        const uint8_t* b = at(iu + 1, ir);
        const uint8_t* c = at(iu, ir + 1);
        const uint8_t* d = at(iu + 1, ir + 1);
        for (int k = 0; k < 4; ++k) {
            int top = a[k] * (256 - wu) + b[k] * wu;
            int bottom = c[k] * (256 - wu) + d[k] * wu;
            out[k] = uint8_t((top * (256 - wr) + bottom * wr + 32768) >> 16);
        }
    }

private:
    static float bounded(float v) { return v > -1e8f ? (v < 1e8f ? v : 1e8f) : -1e8f; }
    const uint8_t* at(int x, int y) const
    {
        x = m_window.x0 + wrapTexel(x - m_window.x0, m_window.x1 - m_window.x0, m_window.wrapU);
        y = m_window.y0 + wrapTexel(y - m_window.y0, m_window.y1 - m_window.y0, m_window.wrapV);
        return m_pixels + (size_t(y) * size_t(m_stride) + size_t(x)) * 4;
    }

    const uint8_t* m_pixels;
    int m_stride;
    TexelWindow m_window;
    bool m_bilinear;
    bool m_empty;
};

} // namespace nacre
