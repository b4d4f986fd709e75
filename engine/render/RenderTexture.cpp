/*
 * Refuses bad sizes before the base texture is constructed, and holds the single active texture
 * that setActive replaces and active returns.
 */
#include "engine/render/RenderTexture.h"

#include <stdexcept>
#include <string>

namespace nacre {

namespace {

// Called within the base class's initialiser, the one place a check can run ahead of Texture2D's
// constructor; it tests both sides though it passes on just the width.
int checkedSide(int width, int height)
{
    RenderTexture::checkSize(width, height, "a render texture");
    return width;
}

std::shared_ptr<RenderTexture>& activeTexture()
{
    // Shared ownership keeps the active texture alive until another, or null, is set.
    static std::shared_ptr<RenderTexture> active;
    return active;
}

} // namespace

void RenderTexture::checkSize(int width, int height, const char* what)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        uint64_t(width) * uint64_t(height) > Texture2D::pixelBudget())
        throw std::invalid_argument(std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                                    " pixels: each side must be 1 to " + std::to_string(kMaxSide) + " and the pixels at most " +
                                    std::to_string(Texture2D::pixelBudget()) + " (app.json maxTexturePixels)");
}

RenderTexture::RenderTexture(int width, int height) : Texture2D(checkedSide(width, height), height) {}

const std::shared_ptr<RenderTexture>& RenderTexture::active() { return activeTexture(); }

void RenderTexture::setActive(std::shared_ptr<RenderTexture> texture) { activeTexture() = std::move(texture); }

} // namespace nacre
