/*
 * Both name tables follow their enums' declaration order, so a new value needs its name in the
 * same place.
 */
#include "engine/render/Texture.h"

namespace nacre {

std::span<const char* const> enumNames(FilterMode)
{
    static const char* const names[] = {"Point", "Bilinear", "Trilinear"};
    return names;
}

std::span<const char* const> enumNames(TextureWrapMode)
{
    static const char* const names[] = {"Repeat", "Clamp", "Mirror", "MirrorOnce"};
    return names;
}

} // namespace nacre
