// What every picture the renderer samples has: a size, and how it is sampled between and beyond
// its pixels (filter and wrap modes).
#pragma once

#include "engine/core/Asset.h"

#include <span>

namespace nacre {

// Point takes the nearest pixel; Bilinear blends the four around the sample. Trilinear would also
// blend mipmap levels, which this renderer has none of: it samples as Bilinear.
enum class FilterMode { Point, Bilinear, Trilinear };
// Beyond the picture's edge: tiled, the edge pixel held, tiled mirrored, or mirrored once then held.
enum class TextureWrapMode { Repeat, Clamp, Mirror, MirrorOnce };
std::span<const char* const> enumNames(FilterMode);
std::span<const char* const> enumNames(TextureWrapMode);

class Texture : public Asset {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Point by default: the crisp and cheapest sampling of a software renderer.
    FilterMode filterMode = FilterMode::Point;
    TextureWrapMode wrapModeU = TextureWrapMode::Clamp;
    TextureWrapMode wrapModeV = TextureWrapMode::Clamp;
    TextureWrapMode wrapMode() const { return wrapModeU; }
    void setWrapMode(TextureWrapMode m) { wrapModeU = wrapModeV = m; }
};

// Where a texel coordinate (any integer) lands inside a size under a wrap mode.
inline int wrapTexel(int i, int size, TextureWrapMode mode)
{
    switch (mode) {
    case TextureWrapMode::Repeat: {
        int r = i % size;
        return r < 0 ? r + size : r;
    }
    case TextureWrapMode::Mirror: {
        int period = size * 2;
        int r = i % period;
        if (r < 0)
            r += period;
        return r < size ? r : period - 1 - r;
    }
    case TextureWrapMode::MirrorOnce:
        if (i < 0)
            i = -1 - i;
        return i < size ? i : size - 1;
    case TextureWrapMode::Clamp:
        break;
    }
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

} // namespace nacre
