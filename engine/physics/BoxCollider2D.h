// A rectangle collider, centred on the node plus the offset, in the node's space.
#pragma once

#include "engine/physics/Collider2D.h"

namespace nacre {

class BoxCollider2D : public Collider2D {
public:
    Vector2 size() const { return m_size; }
    // A size not above zero in both directions is refused with an error naming the collider.
    void setSize(Vector2 size);
    // As read from a file: kept even when refused, so that the refusal names the collider once
    // it joins the simulation.
    void loadSize(Vector2 size);

    bool buildShape(ColliderShape& out, std::string& why) const override;
    const char* typeName() const override { return "BoxCollider2D"; }

private:
    Vector2 m_size{1, 1};
};

} // namespace nacre
