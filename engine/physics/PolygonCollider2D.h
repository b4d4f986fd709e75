// A collider of any simple polygon (convex or not, up to 256 points, either winding), cut into
// convex pieces for the solver.
#pragma once

#include "engine/physics/Collider2D.h"

#include <vector>

namespace nacre {

class PolygonCollider2D : public Collider2D {
public:
    PolygonCollider2D();

    const std::vector<Vector2>& points() const { return m_points; }
    // Points whose edges cross, that span no area or that number over 256 are refused with an
    // error naming the collider, and the old shape stays.
    void setPoints(std::vector<Vector2> points);
    // As read from a file: kept even when refused (see BoxCollider2D::loadSize).
    void loadPoints(std::vector<Vector2> points);

    bool buildShape(ColliderShape& out, std::string& why) const override;
    const char* typeName() const override { return "PolygonCollider2D"; }

private:
    std::vector<Vector2> m_points;
    // The convex pieces of m_points, cut once per change of the points.
    mutable std::vector<std::vector<Vector2>> m_pieces;
    mutable std::string m_problem;
    mutable bool m_cut = false;
};

} // namespace nacre
