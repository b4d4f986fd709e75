// Paints world quads (sprites, tiled quads) into RGBA pixels: the quad's plane is mapped onto the
// target through a camera's projection, each covered pixel finds its texel through the inverse
// of that mapping (exact under perspective, incremental when the mapping is affine), and its
// colour is blended by the material's blend mode.
#pragma once

#include "engine/core/Math.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"

#include <cstdint>
#include <vector>

namespace nacre {

struct QuadStyle {
    // Multiplies the texels (0..255 a channel).
    uint8_t tint[4] = {255, 255, 255, 255};
    // Added to the tinted colour before blending (fog's colour, already weighted).
    uint8_t add[3] = {0, 0, 0};
    BlendMode blend = BlendMode::Normal;
};

class QuadPainter {
public:
    QuadPainter();
    ~QuadPainter();
    QuadPainter(const QuadPainter&) = delete;
    QuadPainter& operator=(const QuadPainter&) = delete;

    // localToScreen maps the quad's plane (z = 0) to target pixels as rows (x w, y w, view z, w).
    // A quad reaching before nearZ (behind or at the eye of a perspective camera) or lying
    // wholly beyond farZ or before nearZ is not painted. Returns whether it was painted.
    static bool paint(const PixelTarget& target, const PixelBox& clip, const Matrix4x4& localToScreen,
                      bool perspective, float nearZ, float farZ, const RenderQuad& quad, const QuadStyle& style);

    // A quad to paint at the next flush, as paint would: false when it would paint nothing. The
    // quad's texture must outlive the flush.
    bool add(const PixelTarget& target, const PixelBox& clip, const Matrix4x4& localToScreen, bool perspective,
             float nearZ, float farZ, const RenderQuad& quad, const QuadStyle& style);
    // Paints the quads added, in the order added, as many paint calls would; with a clear colour,
    // clearBox is filled with it first.
    void flush(const PixelTarget& target, const PixelBox& clearBox, const Color* clear);

private:
    struct Prepared;
    static bool prepare(Prepared& p, const PixelTarget& target, const PixelBox& clip, const Matrix4x4& localToScreen,
                        bool perspective, float nearZ, float farZ, const RenderQuad& quad, const QuadStyle& style);
    static void paintRows(const PixelTarget& target, const Prepared& p, const PixelBox& rows);

    std::vector<Prepared> m_quads; // reused from frame to frame; the first m_count are added
    size_t m_count = 0;
    // The flush's lists, kept for their storage: each band's quads, where each band's start.
    std::vector<uint32_t> m_bandQuads, m_bandStart, m_bandFill;
};

} // namespace nacre
