// Plane geometry for colliders: convex hulls, simple-polygon checks and the decomposition of any
// simple polygon into convex pieces small enough for the solver.
#pragma once

#include "engine/core/Math.h"

#include <string>
#include <vector>

namespace nacre {

namespace polygon {

// The solver's limit on the corners of one convex piece.
constexpr size_t kMaxPieceVertices = 8;
// The most corners a polygon collider may have: decomposition is quadratic in them.
constexpr size_t kMaxPoints = 256;

// Twice the signed area (positive when the corners run counter-clockwise).
float doubleArea(const std::vector<Vector2>& points);
bool allFinite(const std::vector<Vector2>& points);
// No two edges cross or touch except neighbours at their shared corner.
bool isSimple(const std::vector<Vector2>& points);

// The counter-clockwise convex hull with corners closer than `weld` merged and collinear corners
// dropped; fewer than three corners when the points span no area.
std::vector<Vector2> convexHull(std::vector<Vector2> points, float weld);

// Convex pieces of at most kMaxPieceVertices corners, counter-clockwise, covering a simple
// polygon given in either winding. Empty, with the reason in *why, when the polygon is not simple
// or has too few or too many corners.
std::vector<std::vector<Vector2>> decompose(std::vector<Vector2> points, std::string* why);

} // namespace polygon

} // namespace nacre
