// The base of everything drawn in the world: a material, a sorting layer and an order within it,
// and the quad it draws in its node's plane. Cameras draw the enabled renderers of the layers
// they see, back to front: by sorting layer, then order, then distance (farther first).
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/render/Material.h"

#include <string>
#include <vector>

namespace nacre {

class Texture2D;

// An axis-aligned box in world space.
struct Bounds {
    Vector3 center;
    Vector3 size;
    Vector3 extents() const { return size * 0.5f; }
    Vector3 min() const { return center - extents(); }
    Vector3 max() const { return center + extents(); }
};

// What a renderer draws: a rectangle in its node's space (z = 0) showing texels u0..u1, v0..v1 of
// a texture (from its lower-left; u1 < u0 mirrors), or a plain colour without one.
struct RenderQuad {
    Vector2 min, max;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    const Texture2D* texture = nullptr;
    // Sprites keep to their rectangle of the texture; tiled quads wrap by the texture's modes.
    bool tiled = false;
    Color color;
};

class Renderer : public Behaviour {
public:
    Renderer();
    ~Renderer() override;

    void onEnable() override;
    void onDisable() override;

    int sortingLayerID() const { return m_sortingLayer; }
    // Throws std::invalid_argument for an id or name that is not a sorting layer.
    void setSortingLayerID(int id);
    std::string sortingLayerName() const;
    void setSortingLayerName(const std::string& name);
    // Within a sorting layer, higher orders draw over lower ones.
    int sortingOrder = 0;

    // The material shared with whoever else uses it; null draws as Sprites/Default in white.
    const MaterialPtr& sharedMaterial() const { return m_material; }
    void setSharedMaterial(MaterialPtr m);
    // This renderer's own material: the first call copies the shared one (or makes a default)
    // and uses the copy from then on, so changing it changes only this renderer.
    const MaterialPtr& material();
    void setMaterial(MaterialPtr m) { setSharedMaterial(std::move(m)); }

    // The quad to draw; false draws nothing (no sprite, nothing to show).
    virtual bool renderQuad(RenderQuad& out) const = 0;
    // The world box around what it draws; a zero-size box at the node without anything to draw.
    Bounds bounds() const;
    // Whether some camera drew it in the last frame drawn.
    bool isVisible() const;
    void markDrawn(uint64_t frame) { m_drawnFrame = frame; }

    // Enabled renderers, in the order they were enabled.
    static const std::vector<Renderer*>& enabledRenderers();

private:
    MaterialPtr m_material;
    bool m_ownMaterial = false;
    int m_sortingLayer;
    uint64_t m_drawnFrame = ~uint64_t(0);
};

} // namespace nacre
