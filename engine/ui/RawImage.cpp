/*
 * Draws a texture as one quad filling the element's rect, with uvRect choosing the part shown; a
 * destroyed texture counts as none.
 */
#include "engine/ui/RawImage.h"

namespace nacre {

void RawImage::populateMesh(UiMesh& mesh) const
{
    mesh.clear();
    const RectNode* r = rectNode();
    if (!r)
        return;
    Rect rect = r->rect();
    mesh.addQuad({rect.x, rect.y}, {rect.xMax(), rect.yMax()}, {uvRect.x, uvRect.y}, {uvRect.xMax(), uvRect.yMax()},
                 drawColor());
}

std::shared_ptr<Texture2D> RawImage::mainTexture() const
{
    return m_texture && !m_texture->isDestroyed() ? m_texture : nullptr;
}

} // namespace nacre
