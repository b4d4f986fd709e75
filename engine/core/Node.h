// The placement of a scene object: parent, ordered children and a local transform.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <string_view>
#include <vector>

namespace nacre {

class Node : public Component {
public:
    Node() = default;
    ~Node() override;

    Node* parent() const { return m_parent; }
    const std::vector<Node*>& children() const { return m_children; }
    size_t childCount() const { return m_children.size(); }
    Node* child(size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void setAsLastSibling() { setSiblingIndex(int(1u << 30)); }
    void setAsFirstSibling() { setSiblingIndex(0); }
    bool isChildOf(const Node* ancestor) const;
    Node* root();

    // Re-parents; with worldPositionStays the world placement is kept by adjusting the local one.
    // A parent that would make a cycle is refused with an error log line.
    void setParent(Node* parent, bool worldPositionStays = true);
    // "a/b/c": first child named "a", then its first child named "b"... Empty path is this node.
    Node* find(std::string_view path) const;

    Vector3 localPosition() const { return m_localPosition; }
    virtual void setLocalPosition(Vector3 p);
    Quaternion localRotation() const { return m_localRotation; }
    void setLocalRotation(Quaternion q);
    Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
    void setLocalEulerAngles(Vector3 e) { setLocalRotation(Quaternion::euler(e)); }
    Vector3 localScale() const { return m_localScale; }
    void setLocalScale(Vector3 s);

    Vector3 position() const { return localToWorld().t; }
    void setPosition(Vector3 world);
    Quaternion rotation() const;
    Vector3 lossyScale() const;

    const Affine& localToWorld() const;
    Affine worldToLocal() const { return localToWorld().inverse(); }
    Vector3 transformPoint(Vector3 local) const { return localToWorld().apply(local); }
    Vector3 inverseTransformPoint(Vector3 world) const { return worldToLocal().apply(world); }

    // Bumped whenever this node's world placement may have changed.
    uint64_t version() const { return m_version; }

protected:
    // The local transform; rect nodes derive theirs from anchors and the parent's rect.
    virtual Affine localAffine() const;
    // Called on this node and every descendant when an ancestor's placement changed.
    virtual void onHierarchyChanged() {}
    void markDirty();
    virtual void onParentSet() {}

private:
    friend class SceneObject;
    friend class World;
    void detachFromParent();

    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale{1, 1, 1};
    mutable Affine m_world;
    mutable bool m_worldDirty = true;
    uint64_t m_version = 0;
};

} // namespace nacre
