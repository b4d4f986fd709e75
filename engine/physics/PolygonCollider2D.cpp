/*
 * Holds a polygon's corners and has polygon::decompose cut them into convex pieces. setPoints cuts
 * at once and throws on refusal; loadPoints only stores, leaving the cut to the next buildShape.
 * m_cut tells whether m_pieces and m_problem belong to the current m_points.
 */
#include "engine/physics/PolygonCollider2D.h"

#include "engine/physics/PolygonGeometry.h"

#include <stdexcept>

namespace nacre {

PolygonCollider2D::PolygonCollider2D() : m_points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}} {}

void PolygonCollider2D::setPoints(std::vector<Vector2> points)
{
    std::string why;
    auto pieces = polygon::decompose(points, &why);
    if (pieces.empty())
        throw std::invalid_argument("the points of " + describe() + " are refused: " + why);
    // Members change only after the cut has succeeded, so the throw above leaves the old shape
    // whole.
    m_points = std::move(points);
    m_pieces = std::move(pieces);
    m_problem.clear();
    m_cut = true;
    shapeChanged();
}

void PolygonCollider2D::loadPoints(std::vector<Vector2> points)
{
    m_points = std::move(points);
    m_cut = false;
    shapeChanged();
}

bool PolygonCollider2D::buildShape(ColliderShape& out, std::string& why) const
{
    // Points from a scene file arrive through the field, uncut.
    if (!m_cut) {
        m_pieces = polygon::decompose(m_points, &m_problem);
        m_cut = true;
    }
    if (m_pieces.empty()) {
        why = m_problem;
        return false;
    }
    for (auto& piece : m_pieces) {
        // The offset goes onto a copy; m_pieces stays without it, so a changed offset needs no new
        // cut.
        auto& moved = out.polygons.emplace_back(piece);
        for (auto& v : moved)
            v = v + offset();
    }
    return true;
}

} // namespace nacre
