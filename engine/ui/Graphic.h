// Base of everything a canvas draws: colour, whether the pointer can hit it, and its geometry.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/render/Appearance.h"
#include "engine/ui/LayoutInterfaces.h"
#include "engine/ui/RectNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nacre {

class Canvas;
class Texture2D;

struct UiVertex {
    Vector2 position; // in the graphic's node space
    Vector2 uv;
    Color color;
};

// Triangles in the graphic's node space; the renderer maps them through the node's world placement.
struct UiMesh {
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    void clear()
    {
        vertices.clear();
        indices.clear();
    }
    void addQuad(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color color);
    void addTriangle(UiVertex a, UiVertex b, UiVertex c);
};

class Graphic : public Behaviour, public LayoutSource, public ColorTarget {
public:
    ~Graphic() override;

    Color color() const override { return m_color; }
    void setColor(Color c) override;
    // Whether the pointer can hit this graphic.
    bool raycastTarget() const { return m_raycastTarget; }
    void setRaycastTarget(bool v);

    // A second colour multiplied in while drawing, for the state transitions of controls, so that
    // a tint never overwrites the colour set in the template.
    Color tint() const { return m_tint; }
    void setTint(Color c) { m_tint = c; }
    Color drawColor() const { return m_color * m_tint; }

    RectNode* rectNode() const;
    // The root canvas this graphic belongs to, or null when it is not under one.
    Canvas* canvas() const;

    // Whether a world point in the graphic's plane (a screen point for an overlay canvas) hits
    // the graphic's rect.
    virtual bool hitTest(Vector3 worldPoint) const;
    // Builds the geometry to draw; empty when there is nothing to draw.
    virtual void populateMesh(UiMesh& mesh) const;
    // The picture the mesh's texture coordinates refer to; null for a plain colour.
    virtual std::shared_ptr<Texture2D> mainTexture() const { return nullptr; }

    // Asks the canvas to lay this element out again before the next raycast or drawing.
    void setLayoutDirty();

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

protected:
    Color m_color;

private:
    void attachToNode();
    // Raycasts read one flag on the node instead of visiting the component.
    void updateNodeFlag();
    Color m_tint;
    bool m_raycastTarget = true;
};

} // namespace nacre
