// A picture that cameras draw into instead of the screen, which sprites, UI images and materials
// can then show, and whose pixels a Texture2D can read back.
#pragma once

#include "engine/render/Texture2D.h"

#include <memory>

namespace nacre {

class RenderTexture : public Texture2D {
public:
    static constexpr const char* kKind = "render texture";
    const char* kind() const override { return kKind; }

    // The largest side a render texture (or a texture made by a script) may have.
    static constexpr int kMaxSide = 8192;

    // Transparent black; throws std::invalid_argument for a size outside 1 to kMaxSide or over
    // the pixel budget of textures (Texture2D::pixelBudget).
    RenderTexture(int width, int height);
    // Throws std::invalid_argument naming `what` ("a texture") for a size that may not be made.
    static void checkSize(int width, int height, const char* what);

    // What Texture2D.ReadPixels reads from; null for none.
    static const std::shared_ptr<RenderTexture>& active();
    static void setActive(std::shared_ptr<RenderTexture> texture);
};

using RenderTexturePtr = std::shared_ptr<RenderTexture>;

} // namespace nacre
