// An RGBA frame that the software renderer draws into, and its PNG encoding for screenshots.
#pragma once

#include "engine/core/Math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nacre {

class Texture2D;

// Pixels to draw into: rows top first, 4 bytes a pixel; drawing coordinates from the bottom-left.
struct PixelTarget {
    uint8_t* data = nullptr;
    int width = 0, height = 0;
    uint8_t* row(int yFromBottom) const { return data + size_t(height - 1 - yFromBottom) * size_t(width) * 4; }
};

// [x0, x1) x [y0, y1) in target pixels from the bottom-left.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// PNG bytes of RGBA pixels, rows top first; empty when encoding fails.
std::string encodePng(const uint8_t* rgba, int width, int height);

// Sets every pixel of the box (kept inside the target) to the colour.
void fillPixels(const PixelTarget& target, const PixelBox& box, Color c);

// Rows are stored top row first; drawing coordinates measure from the bottom-left, like the screen.
class FrameBuffer {
public:
    FrameBuffer(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    void clear(Color c);
    // x from the left, y from the bottom; outside reads transparent black.
    Color pixel(int x, int y) const;
    // Writes a PNG atomically; false with the reason in *error.
    bool savePng(const std::string& path, std::string* error = nullptr) const;
    std::string encodePng() const;

    uint8_t* row(int yFromBottom) { return m_pixels.data() + size_t(m_height - 1 - yFromBottom) * size_t(m_width) * 4; }
    PixelTarget target() { return {m_pixels.data(), m_width, m_height}; }

private:
    int m_width, m_height;
    std::vector<uint8_t> m_pixels;
};

struct DrawVertex {
    Vector2 position; // frame pixels, from the bottom-left
    Vector2 uv;       // texture coordinates, (0, 0) at the texture's bottom-left
    Color color;
};

// Scan-converts triangles with texture sampling, vertex colours and source-over blending.
class Rasterizer {
public:
    explicit Rasterizer(FrameBuffer& target) : m_target(target.target()) {}
    explicit Rasterizer(const PixelTarget& target) : m_target(target) {}
    // Pixels outside the clip rectangle (frame pixels) are left alone; by default the whole frame.
    void setClip(const Rect& clip);
    void resetClip();
    // A null texture draws the vertex colours alone.
    void drawTriangle(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, const Texture2D* texture);

private:
    PixelTarget m_target;
    Rect m_clip;
    bool m_clipped = false;
};

} // namespace nacre
