// Draws every active screen canvas into a frame, in sorting order and hierarchy order, with
// canvas-group alpha, rect-mask clipping, textured images and FreeType-rasterised text.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace nacre {

class FrameBuffer;
class Texture2D;
class Text;

class CanvasRenderer {
public:
    CanvasRenderer();
    ~CanvasRenderer();
    void render(FrameBuffer& frame, Color background = {0, 0, 0, 1});

private:
    void drawText(class Rasterizer& r, const Text& text, float alpha);
    std::shared_ptr<Texture2D> glyphTexture(const std::string& font, char32_t code, int size);
    std::unordered_map<std::string, std::shared_ptr<Texture2D>> m_glyphs;
};

} // namespace nacre
