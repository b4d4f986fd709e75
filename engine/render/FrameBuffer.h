// An RGBA frame that the software renderer draws into, and its PNG encoding for screenshots.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nacre {

class Texture2D;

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
    explicit Rasterizer(FrameBuffer& target) : m_target(target) {}
    // Pixels outside the clip rectangle (frame pixels) are left alone; by default the whole frame.
    void setClip(const Rect& clip);
    void resetClip();
    // A null texture draws the vertex colours alone.
    void drawTriangle(const DrawVertex& a, const DrawVertex& b, const DrawVertex& c, const Texture2D* texture);

private:
    FrameBuffer& m_target;
    Rect m_clip;
    bool m_clipped = false;
};

} // namespace nacre
