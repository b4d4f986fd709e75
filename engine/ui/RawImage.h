// A UI picture of a whole texture (a render texture a camera draws into, or any other), showing
// the part of it its uv rectangle selects, stretched over its rect, in its colour.
#pragma once

#include "engine/render/Texture2D.h"
#include "engine/ui/Graphic.h"

namespace nacre {

class RawImage : public Graphic {
public:
    const Texture2DPtr& texture() const { return m_texture; }
    void setTexture(Texture2DPtr texture) { m_texture = std::move(texture); }
    // The part shown, in texture fractions from its lower-left; beyond 0..1 the texture wraps
    // by its wrap modes.
    Rect uvRect{0, 0, 1, 1};

    void populateMesh(UiMesh& mesh) const override;
    std::shared_ptr<Texture2D> mainTexture() const override;

private:
    Texture2DPtr m_texture;
};

} // namespace nacre
