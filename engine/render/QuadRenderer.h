// Draws its material's main texture on a rectangle in the world, tiled by the material's texture
// scale and offset and wrapped by the texture's wrap modes (backgrounds that scroll by moving the
// offset); a plain rectangle in the material's colour without a texture.
#pragma once

#include "engine/render/Renderer.h"

namespace nacre {

class QuadRenderer : public Renderer {
public:
    // Width and height in world units, centred on the node. Throws std::invalid_argument for a
    // negative or non-finite size.
    Vector2 size() const { return m_size; }
    void setSize(Vector2 size);
    Color color{1, 1, 1, 1};

    bool renderQuad(RenderQuad& out) const override;

private:
    Vector2 m_size{1, 1};
};

} // namespace nacre
