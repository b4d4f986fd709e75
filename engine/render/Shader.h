// The ways this renderer can draw a surface, by name: how its colour meets what is already drawn
// (the blend mode) and whether the scene's ambient light tints it. Shaders are built in; scripts
// find them by name.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

// Normal: over what is drawn, by alpha. Additive: adds its light (glows, sparks). Multiply:
// darkens what is drawn by its colour (shadows, tints).
enum class BlendMode { Normal, Additive, Multiply };
std::span<const char* const> enumNames(BlendMode);

class Shader {
public:
    Shader(std::string name, BlendMode blend, bool lit) : m_name(std::move(name)), m_blend(blend), m_lit(lit) {}

    const std::string& name() const { return m_name; }
    BlendMode blendMode() const { return m_blend; }
    // Lit surfaces are multiplied by RenderSettings' ambient light.
    bool lit() const { return m_lit; }

    // "Sprites/Default" (normal), "Sprites/Additive", "Sprites/Multiply", "Sprites/Lit" (normal,
    // tinted by the ambient light); null for another name.
    static std::shared_ptr<Shader> find(std::string_view name);
    static const std::vector<std::shared_ptr<Shader>>& all();
    static const std::shared_ptr<Shader>& spritesDefault();

private:
    std::string m_name;
    BlendMode m_blend;
    bool m_lit;
};

using ShaderPtr = std::shared_ptr<Shader>;

} // namespace nacre
