// Draws a whole frame: every enabled camera in order of depth (those with a render texture into
// it, then the others onto the screen), each clearing its viewport and drawing the world
// renderers of the layers it sees and its canvases; then the overlay canvases over everything.
#pragma once

#include "engine/core/Math.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/QuadPainter.h"
#include "engine/render/Renderer.h"

#include <cstdint>
#include <vector>

namespace nacre {

class Camera;
class FrameBuffer;

class SceneRenderer {
public:
    // The renderer frames are drawn with (its text glyphs are cached for the process).
    static SceneRenderer& shared();

    // Screen pixels no camera draws over are this colour.
    Color background{0, 0, 0, 1};

    void render(FrameBuffer& screen);
    // Only the cameras drawing into render textures: a run without a screen still keeps what
    // they show current.
    void renderTextures();
    // One camera into its render texture, or onto the screen (nothing when screen is null).
    // False when it drew nothing: no viewport, no target.
    bool renderCamera(Camera& camera, FrameBuffer* screen);

    // World renderers drawn in the last frame (by every camera together).
    int drawnLastFrame() const { return m_drawn; }

private:
    struct Item {
        Renderer* renderer;
        RenderQuad quad;
        int layer;
        int order;
        float depth;
        uint32_t sequence;
    };
    bool drawCamera(Camera& camera, const PixelTarget& target);

    CanvasRenderer m_canvas;
    QuadPainter m_painter;
    std::vector<Item> m_items;
    int m_drawn = 0;
    int m_drawing = 0;
};

} // namespace nacre
