/*
 * Checks and stores a rectangle's size and turns it into one four-corner polygon; buildShape
 * checks again because loadSize stores whatever it is given.
 */
#include "engine/physics/BoxCollider2D.h"

#include <cmath>
#include <stdexcept>

namespace nacre {

void BoxCollider2D::setSize(Vector2 size)
{
    if (!(std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0 && size.y > 0))
        throw std::invalid_argument("the size of " + describe() + " must be above zero in both directions");
    loadSize(size);
}

void BoxCollider2D::loadSize(Vector2 size)
{
    m_size = size;
    shapeChanged();
}

bool BoxCollider2D::buildShape(ColliderShape& out, std::string& why) const
{
    if (!(std::isfinite(m_size.x) && std::isfinite(m_size.y) && m_size.x > 0 && m_size.y > 0)) {
        why = "its size is zero";
        return false;
    }
    Vector2 h = m_size * 0.5f, c = offset();
    // Counter-clockwise from the lower left: size 2 by 1 at offset (3, 0) gives (2, -0.5), (4,
    // -0.5), (4, 0.5), (2, 0.5).
    out.polygons.push_back({{c.x - h.x, c.y - h.y}, {c.x + h.x, c.y - h.y}, {c.x + h.x, c.y + h.y}, {c.x - h.x, c.y + h.y}});
    return true;
}

} // namespace nacre
