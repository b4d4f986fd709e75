// Draws UI canvases into pixels, in hierarchy order, with canvas-group alpha, rect-mask clipping,
// textured images and FreeType-rasterised text: overlay canvases straight onto screen pixels, a
// camera's canvases through its projection.
#pragma once

#include "engine/core/Math.h"
#include "engine/render/FrameBuffer.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace nacre {

class Canvas;
class Texture2D;
class Text;

class CanvasRenderer {
public:
    CanvasRenderer();
    ~CanvasRenderer();
    // Clears the frame and draws every active overlay canvas in sorting order.
    void render(FrameBuffer& frame, Color background = {0, 0, 0, 1});
    // Draws every active overlay canvas over what the frame holds.
    void drawOverlays(FrameBuffer& frame);
    // One canvas, through worldToScreen (rows x w, y w, z, w) when given, kept inside clip.
    void drawCanvas(const PixelTarget& target, const Canvas& canvas, const Matrix4x4* worldToScreen,
                    const PixelBox& clip);

    // How world points reach target pixels (defined with the drawing).
    struct Projection;

private:
    void drawText(class Rasterizer& r, const Text& text, float alpha, const Projection& p);
    std::shared_ptr<Texture2D> glyphTexture(const std::string& font, char32_t code, int size);
    std::unordered_map<std::string, std::shared_ptr<Texture2D>> m_glyphs;
};

} // namespace nacre
