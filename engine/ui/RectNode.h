// Placement of a UI element: a rectangle anchored in its parent's rectangle.
#pragma once

#include "engine/core/Node.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nacre {

class Graphic;
class CanvasGroup;
class RectMask;

inline Vector2 rectMin(const Rect& r) { return {r.x, r.y}; }
inline Vector2 rectMax(const Rect& r) { return {r.x + r.width, r.y + r.height}; }
inline Vector2 rectSize(const Rect& r) { return {r.width, r.height}; }
inline Vector2 rectCenter(const Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }
inline bool rectContains(const Rect& r, Vector2 p)
{
    return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.width && p.y <= r.y + r.height;
}

enum class Axis { Horizontal, Vertical };

// The rectangle's corners are at (anchor points in the parent's rect) + (offsets). The anchors
// say which fraction of the parent's rect each corner follows; the size delta is how much larger
// the rect is than the area between the anchors; the anchored position places the pivot relative
// to the anchors' reference point. The anchored position is what stays put when the parent's
// rect changes; the local position follows from it.
class RectNode : public Node {
public:
    RectNode() = default;
    ~RectNode() override;

    Vector2 anchorMin() const { return m_anchorMin; }
    void setAnchorMin(Vector2 v);
    Vector2 anchorMax() const { return m_anchorMax; }
    void setAnchorMax(Vector2 v);
    void setAnchors(Vector2 min, Vector2 max);
    Vector2 pivot() const { return m_pivot; }
    void setPivot(Vector2 v);
    Vector2 anchoredPosition() const { return m_anchoredPosition; }
    void setAnchoredPosition(Vector2 v);
    Vector2 sizeDelta() const { return m_sizeDelta; }
    void setSizeDelta(Vector2 v);
    // Distances of the lower-left and upper-right corners from their anchors.
    Vector2 offsetMin() const;
    void setOffsetMin(Vector2 v);
    Vector2 offsetMax() const;
    void setOffsetMax(Vector2 v);
    // Makes the rect this long along one axis, keeping the anchors.
    void setSizeWithCurrentAnchors(Axis axis, float size);

    // The rectangle in this node's own space (the pivot is the origin).
    Rect rect() const;
    Vector2 size() const { return rectSize(rect()); }
    // Lower-left, upper-left, upper-right, lower-right, in world space.
    std::array<Vector3, 4> worldCorners() const;
    std::array<Vector3, 4> localCorners() const;
    // Cached inverse of the world placement; cheap to call per raycast.
    const Affine& worldToLocalCached() const;

    // The local position derived from the anchors (the base's stored copy is kept in step).
    Vector3 localPosition() const;
    void setLocalPosition(Vector3 p) override;

    // What the UI found on this element; the components keep these current.
    Graphic* graphic() const { return m_graphic; }
    // A graphic is here, active, enabled and a raycast target.
    bool raycastable() const { return m_raycastable; }
    CanvasGroup* canvasGroup() const { return m_canvasGroup; }
    RectMask* rectMask() const { return m_rectMask; }
    RectNode* rectParent() const;
    // The children that are rect nodes, in order, null for the others; cached between changes.
    const std::vector<RectNode*>& rectChildren() const;

protected:
    Affine localAffine() const override;
    void onHierarchyChanged() override;
    void onParentSet() override;

private:
    // Read by every raycast: kept together at the front.
    Graphic* m_graphic = nullptr;
    CanvasGroup* m_canvasGroup = nullptr;
    RectMask* m_rectMask = nullptr;
    bool m_raycastable = false;
    mutable uint64_t m_childGeneration = 0;
    mutable std::vector<Node*> m_childKeys;
    mutable std::vector<RectNode*> m_rectChildren;

    friend class Graphic;
    friend class CanvasGroup;
    friend class RectMask;
    Vector2 anchorReference() const;
    Vector3 computeLocalPosition() const;
    bool sizeFollowsParent() const { return m_anchorMin.x != m_anchorMax.x || m_anchorMin.y != m_anchorMax.y; }
    void changed(bool sizeChanged);
    void syncChildren();

    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_pivot{0.5f, 0.5f};
    Vector2 m_anchoredPosition;
    Vector2 m_sizeDelta{100, 100};
    float m_z = 0;
    Vector3 m_mirror; // what this node last wrote to the base's local position

    mutable const Node* m_parentSeen = nullptr;
    mutable RectNode* m_rectParent = nullptr;
    mutable Rect m_rect;
    mutable bool m_rectDirty = true;
    mutable Affine m_inverse;
    mutable uint64_t m_inverseVersion = ~uint64_t(0);
};

} // namespace nacre
