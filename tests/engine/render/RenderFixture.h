// World drawing from scripts: a script state with the engine bound, a small screen, a few Lua
// helpers that make textures, sprites, renderers and cameras, and frames drawn as the player
// draws them.
#pragma once

#include "engine/lua/LuaTestState.h"

#include "engine/core/Application.h"
#include "engine/lua/EngineBindings.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/SceneRenderer.h"

namespace nacre::test {

// A pixel as 0..255 integers, for exact comparisons.
struct Px {
    int r, g, b;
    bool operator==(const Px&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Px& p)
{
    return o << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

class RenderFixture : public LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        Screen::setResolution(64, 48);
        bindEngineTypes(*state);
        run(R"(
            -- A texture of one colour, w x h pixels.
            function solid(w, h, color)
                local t = Texture2D.New(w, h)
                local cs = {}
                for i = 1, w * h do cs[i] = color end
                t:SetPixels(cs)
                t:Apply()
                return t
            end
            -- A sprite renderer on a new object, its sprite w x h pixels at 1 pixel a unit.
            function sprite(name, color, x, y, z, w, h)
                local o = SceneObject.New(name)
                local r = o:AddComponent("SpriteRenderer")
                r.sprite = Sprite.Create(solid(w or 8, h or 8, color), nil, nil, 1)
                o.node.position = Vector3(x or 0, y or 0, z or 0)
                return r
            end
            -- A camera at z = -10 looking along +z: orthographic showing `size` units up from
            -- the middle, or perspective with a vertical angle of `size` degrees.
            function camera(name, ortho, size)
                local o = SceneObject.New(name)
                local c = o:AddComponent("Camera")
                c.orthographic = ortho
                if ortho then c.orthographicSize = size else c.fieldOfView = size end
                c.backgroundColor = Color(0, 0, 0, 1)
                o.node.position = Vector3(0, 0, -10)
                return c
            end
        )");
    }

    // One frame through the frame loop (starts, updates), then drawn as the window draws it.
    FrameBuffer& draw()
    {
        frames(1);
        if (!m_frame || m_frame->width() != Screen::width() || m_frame->height() != Screen::height())
            m_frame = std::make_unique<FrameBuffer>(Screen::width(), Screen::height());
        SceneRenderer::shared().render(*m_frame);
        return *m_frame;
    }

    Px px(int x, int y) const
    {
        Color c = m_frame->pixel(x, y);
        return {int(c.r * 255 + 0.5f), int(c.g * 255 + 0.5f), int(c.b * 255 + 0.5f)};
    }

    std::unique_ptr<FrameBuffer> m_frame;
};

} // namespace nacre::test
