// A circle collider around the node plus the offset; under a non-uniform scale its radius
// follows the larger of the two scales.
#pragma once

#include "engine/physics/Collider2D.h"

namespace nacre {

class CircleCollider2D : public Collider2D {
public:
    float radius() const { return m_radius; }
    // A radius not above zero is refused with an error naming the collider.
    void setRadius(float radius);
    // As read from a file: kept even when refused (see BoxCollider2D::loadSize).
    void loadRadius(float radius);

    bool buildShape(ColliderShape& out, std::string& why) const override;
    const char* typeName() const override { return "CircleCollider2D"; }

private:
    float m_radius = 0.5f;
};

} // namespace nacre
