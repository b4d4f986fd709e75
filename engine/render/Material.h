// How a renderer's surface is drawn: its shader, a colour multiplied in, a blend mode (the
// shader's unless changed) and a main texture with its tiling, for renderers that draw one.
#pragma once

#include "engine/core/Asset.h"
#include "engine/core/Math.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"

#include <memory>

namespace nacre {

class Material : public Asset {
public:
    static constexpr const char* kKind = "material";
    const char* kind() const override { return kKind; }

    // A null shader is Sprites/Default.
    explicit Material(ShaderPtr shader = nullptr);
    Material(const Material&) = default;

    const ShaderPtr& shader() const { return m_shader; }
    // Also takes the new shader's blend mode; null is Sprites/Default.
    void setShader(ShaderPtr shader);
    BlendMode blendMode() const { return m_blend; }
    void setBlendMode(BlendMode mode) { m_blend = mode; }

    Color color;
    Texture2DPtr mainTexture;
    // Texture coordinates are scaled, then offset: a quad shows (offset .. offset + scale) of the
    // texture, wrapped by its wrap mode (a scrolling background moves the offset).
    Vector2 mainTextureOffset{0, 0};
    Vector2 mainTextureScale{1, 1};

private:
    ShaderPtr m_shader;
    BlendMode m_blend = BlendMode::Normal;
};

using MaterialPtr = std::shared_ptr<Material>;

} // namespace nacre
