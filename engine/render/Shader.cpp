/*
 * One fixed table, built on first use and shared by all callers, serves both the lookup by exact,
 * case-sensitive name and the default shader.
 */
#include "engine/render/Shader.h"

namespace nacre {

std::span<const char* const> enumNames(BlendMode)
{
    // Kept in the declaration order of BlendMode.
    static const char* const names[] = {"Normal", "Additive", "Multiply"};
    return names;
}

const std::vector<std::shared_ptr<Shader>>& Shader::all()
{
    static const std::vector<std::shared_ptr<Shader>> shaders = {
        std::make_shared<Shader>("Sprites/Default", BlendMode::Normal, false),
        std::make_shared<Shader>("Sprites/Additive", BlendMode::Additive, false),
        std::make_shared<Shader>("Sprites/Multiply", BlendMode::Multiply, false),
        std::make_shared<Shader>("Sprites/Lit", BlendMode::Normal, true),
    };
    return shaders;
}

// Relies on Sprites/Default staying first in the table.
const std::shared_ptr<Shader>& Shader::spritesDefault() { return all().front(); }

std::shared_ptr<Shader> Shader::find(std::string_view name)
{
    for (const auto& s : all())
        if (s->name() == name)
            return s;
    return nullptr;
}

} // namespace nacre
