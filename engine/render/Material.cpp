/*
 * Construction and later shader changes share one path.
 */
#include "engine/render/Material.h"

namespace nacre {

Material::Material(ShaderPtr shader) { setShader(std::move(shader)); }

void Material::setShader(ShaderPtr shader)
{
    m_shader = shader ? std::move(shader) : Shader::spritesDefault();
    // Overwrites any earlier setBlendMode, so call that afterwards.
    m_blend = m_shader->blendMode();
}

} // namespace nacre
