/*
 * Stores a circle's radius, checked by setRadius or taken as it is by loadRadius, and hands it out
 * with the offset as one circle.
 */
#include "engine/physics/CircleCollider2D.h"

#include <cmath>
#include <stdexcept>

namespace nacre {

void CircleCollider2D::setRadius(float radius)
{
    if (!(std::isfinite(radius) && radius > 0))
        throw std::invalid_argument("the radius of " + describe() + " must be above zero");
    loadRadius(radius);
}

void CircleCollider2D::loadRadius(float radius)
{
    m_radius = radius;
    shapeChanged();
}

bool CircleCollider2D::buildShape(ColliderShape& out, std::string& why) const
{
    // Catches what loadRadius let in; out stays untouched then.
    if (!(std::isfinite(m_radius) && m_radius > 0)) {
        why = "its radius is zero";
        return false;
    }
    out.circles.push_back({offset(), m_radius});
    return true;
}

} // namespace nacre
