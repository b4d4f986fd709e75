#include "engine/render/RenderTexture.h"

#include <stdexcept>
#include <string>

namespace nacre {

namespace {

int checkedSide(int width, int height)
{
    if (width < 1 || height < 1 || width > RenderTexture::kMaxSide || height > RenderTexture::kMaxSide ||
        long(width) * long(height) > RenderTexture::kMaxPixels)
        throw std::invalid_argument("a render texture of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels: each side must be 1 to " + std::to_string(RenderTexture::kMaxSide) +
                                    " and the pixels at most " + std::to_string(RenderTexture::kMaxPixels));
    return width;
}

std::shared_ptr<RenderTexture>& activeTexture()
{
    static std::shared_ptr<RenderTexture> active;
    return active;
}

} // namespace

RenderTexture::RenderTexture(int width, int height) : Texture2D(checkedSide(width, height), height) {}

const std::shared_ptr<RenderTexture>& RenderTexture::active() { return activeTexture(); }

void RenderTexture::setActive(std::shared_ptr<RenderTexture> texture) { activeTexture() = std::move(texture); }

} // namespace nacre
