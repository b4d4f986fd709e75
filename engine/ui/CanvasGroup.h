// Settings shared by a whole subtree: its alpha, whether its controls take input, and whether its
// graphics catch the pointer. Nested groups combine unless a group ignores its parents.
#pragma once

#include "engine/core/Component.h"

namespace nacre {

class Node;

class CanvasGroup : public Behaviour {
public:
    ~CanvasGroup() override;

    float alpha() const { return m_alpha; }
    void setAlpha(float a);
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    void awake() override;
    void onDestroy() override;

    // Effective values at a node, from the groups on it and above it.
    static float alphaAt(const Node& node);
    static bool interactableAt(const Node& node);
    static bool blocksRaycastsAt(const Node& node);

private:
    float m_alpha = 1;
};

} // namespace nacre
