/*
 * Checks polygons and cuts them into convex pieces, and builds convex hulls. decompose is the main
 * path: it refuses bad input, drops needless corners, turns the rest counter-clockwise, then
 * either fans a convex outline or runs earClip and mergePieces. The later steps rely on the
 * earlier ones, since they assume a simple, counter-clockwise outline without collinear corners.
 * Nearly every test rests on the sign of cross.
 */
#include "engine/physics/PolygonGeometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nacre::polygon {

namespace {

// Twice the signed area of triangle o, a, b: positive when b lies left of the line from o to a.
// For (0,0), (1,0), (0,1) it gives 1; swapping the last two gives -1.
float cross(Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

float distanceSquared(Vector2 a, Vector2 b)
{
    Vector2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

// Whether segments ab and cd share a point.
bool segmentsTouch(Vector2 a, Vector2 b, Vector2 c, Vector2 d)
{
    // Only a bounding-box test, so it proves q lies on pr only once cross has shown the three to
    // be collinear; the calls below check for that zero first.
    auto onSegment = [](Vector2 p, Vector2 q, Vector2 r) {
        return std::min(p.x, r.x) <= q.x && q.x <= std::max(p.x, r.x) && std::min(p.y, r.y) <= q.y &&
               q.y <= std::max(p.y, r.y);
    };
    auto sign = [](float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    int d1 = sign(cross(a, b, c)), d2 = sign(cross(a, b, d)), d3 = sign(cross(c, d, a)), d4 = sign(cross(c, d, b));
    // Each segment's ends lie strictly on opposite sides of the other, a proper crossing. Touching
    // ends and overlaps give a zero sign and fall to the checks below.
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return (d1 == 0 && onSegment(a, c, b)) || (d2 == 0 && onSegment(a, d, b)) || (d3 == 0 && onSegment(c, a, d)) ||
           (d4 == 0 && onSegment(c, b, d));
}

// A tolerance for "collinear" that scales with the polygon.
float collinearTolerance(const std::vector<Vector2>& points)
{
    float extent = 0;
    for (auto p : points)
        extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
    // cross yields an area, so the tolerance grows with the square of the largest coordinate: 1e-4
    // for points reaching 10. The inner floor keeps it above zero for tiny polygons.
    return 1e-6f * std::max(extent * extent, 1e-6f);
}

// Drops corners that repeat their predecessor or lie on the line through their neighbours.
void dropDegenerateCorners(std::vector<Vector2>& p, float tolerance)
{
    bool changed = true;
    while (changed && p.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
            Vector2 prev = p[(i + p.size() - 1) % p.size()], next = p[(i + 1) % p.size()];
            if (p[i] == prev || std::fabs(cross(prev, p[i], next)) <= tolerance) {
                p.erase(p.begin() + long(i));
                changed = true;
                // Dropping a corner gives its neighbours a new line to be tested against, so the
                // scan starts over. It ends when a full pass drops nothing or two corners are
                // left, which decompose refuses.
                break;
            }
        }
    }
}

// Demands a strict left turn at each corner, so a flat corner fails as well. Turns alone do not
// rule out an outline that winds round twice, such as a pentagram, hence the isSimple check before
// it in decompose.
bool isConvexCcw(const std::vector<Vector2>& p)
{
    for (size_t i = 0; i < p.size(); ++i)
        if (cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]) <= 0)
            return false;
    return true;
}

// Needs a counter-clockwise triangle. Points on its border count as inside, so earClip will not
// cut an ear that another corner touches.
bool pointInTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c)
{
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// Triangles of a simple counter-clockwise polygon without collinear corners, as corner indices.
bool earClip(const std::vector<Vector2>& p, std::vector<std::vector<int>>& triangles)
{
    std::vector<int> left(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        left[i] = int(i);
    while (left.size() > 3) {
        bool clipped = false;
        for (size_t i = 0; i < left.size(); ++i) {
            int a = left[(i + left.size() - 1) % left.size()], b = left[i], c = left[(i + 1) % left.size()];
            // A reflex or flat corner cannot be an ear.
            if (cross(p[size_t(a)], p[size_t(b)], p[size_t(c)]) <= 0)
                continue;
            bool empty = true;
            for (int k : left)
                if (k != a && k != b && k != c && pointInTriangle(p[size_t(k)], p[size_t(a)], p[size_t(b)], p[size_t(c)])) {
                    empty = false;
                    break;
                }
            if (!empty)
                continue;
            triangles.push_back({a, b, c});
            // Cutting the ear removes its tip b and joins a to c. Each cut takes one corner, so n
            // corners end as n - 2 triangles: six corners give four.
            left.erase(left.begin() + long(i));
            clipped = true;
            break;
        }
        // A full round found no ear, which rounding can cause on very thin outlines; giving up
        // here keeps the loop from running forever.
        if (!clipped)
            return false;
    }
    triangles.push_back(left);
    return true;
}

// Joins neighbouring triangles across their shared diagonals while the union stays convex and
// small enough (Hertel and Mehlhorn's greedy merge: at most four times the fewest pieces).
std::vector<std::vector<int>> mergePieces(const std::vector<Vector2>& p, std::vector<std::vector<int>> pieces)
{
    // Packs a directed edge into one number, a in the upper half and b in the lower. The unsigned
    // cast keeps the sign bits of b from spilling into a.
    auto key = [](int a, int b) { return (int64_t(a) << 32) | uint32_t(b); };
    std::unordered_map<int64_t, size_t> owner; // directed edge -> piece
    std::vector<std::pair<int, int>> diagonals;
    for (size_t k = 0; k < pieces.size(); ++k)
        for (size_t i = 0; i < pieces[k].size(); ++i) {
            int a = pieces[k][i], b = pieces[k][(i + 1) % pieces[k].size()];
            owner[key(a, b)] = k;
            // Counter-clockwise neighbours run along their shared diagonal in opposite directions,
            // so finding the reverse edge marks a diagonal. Outline edges have no reverse and are
            // not listed.
            if (owner.count(key(b, a)))
                diagonals.emplace_back(b, a);
        }
    std::vector<bool> alive(pieces.size(), true);
    for (auto [a, b] : diagonals) {
        auto pa = owner.find(key(a, b)), pb = owner.find(key(b, a));
        if (pa == owner.end() || pb == owner.end())
            continue;
        size_t P = pa->second, Q = pb->second;
        // Both pieces hold the two shared corners, hence the minus 2: two pentagons make 8 and may
        // join, two hexagons would make 10 and may not.
        if (P == Q || !alive[P] || !alive[Q] || pieces[P].size() + pieces[Q].size() - 2 > kMaxPieceVertices)
            continue;
        // P runs ... a, b ...; Q runs ... b, a .... The union walks P from b round to a, then Q
        // from after a to before b.
        auto& pv = pieces[P];
        auto& qv = pieces[Q];
        size_t ib = size_t(std::find(pv.begin(), pv.end(), b) - pv.begin());
        size_t ia = size_t(std::find(qv.begin(), qv.end(), a) - qv.begin());
        std::vector<int> merged;
        // Each walk leaves out its last corner, which the other piece supplies. With P = 0,1,2 and
        // Q = 0,2,3 joined over a = 2, b = 0, P gives 0,1 and Q gives 2,3, so the union is
        // 0,1,2,3.
        for (size_t i = 0; i < pv.size() - 1; ++i)
            merged.push_back(pv[(ib + i) % pv.size()]);
        for (size_t i = 0; i < qv.size() - 1; ++i)
            merged.push_back(qv[(ia + i) % qv.size()]);
        std::vector<Vector2> corners;
        for (int i : merged)
            corners.push_back(p[size_t(i)]);
        if (!isConvexCcw(corners))
            continue;
        // Edges that came from Q must now lead to P, or later diagonals would find a dead piece.
        // This reads merged, so it has to come before the move below.
        for (size_t i = 0; i < merged.size(); ++i)
            owner[key(merged[i], merged[(i + 1) % merged.size()])] = P;
        owner.erase(key(a, b));
        owner.erase(key(b, a));
        pv = std::move(merged);
        // Q is only flagged, since erasing it would shift the indices stored in owner.
        alive[Q] = false;
    }
    std::vector<std::vector<int>> out;
    for (size_t k = 0; k < pieces.size(); ++k)
        if (alive[k])
            out.push_back(std::move(pieces[k]));
    return out;
}

} // namespace

// The shoelace sum: the unit square taken counter-clockwise gives 2, clockwise -2. decompose uses
// only the sign.
float doubleArea(const std::vector<Vector2>& p)
{
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        Vector2 u = p[i], v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a;
}

bool allFinite(const std::vector<Vector2>& points)
{
    return std::all_of(points.begin(), points.end(), [](Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); });
}

bool isSimple(const std::vector<Vector2>& p)
{
    size_t n = p.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            bool neighbours = j == i + 1 || (i == 0 && j == n - 1);
            if (neighbours) {
                // Neighbours share one corner; folding back along each other is a crossing too.
                Vector2 shared = j == i + 1 ? p[j] : p[i];
                Vector2 u = j == i + 1 ? p[i] : p[j], w = j == i + 1 ? p[(j + 1) % n] : p[(i + 1) % n];
                // Collinear edges that leave the shared corner in the same direction overlap:
                // (0,0), (2,0), (1,0) gives a dot product of 2 and is refused, while a straight
                // run through the corner gives a negative one and passes.
                if (cross(u, shared, w) == 0 && (u - shared).x * (w - shared).x + (u - shared).y * (w - shared).y > 0)
                    return false;
                continue;
            }
            if (segmentsTouch(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n]))
                return false;
        }
    return true;
}

std::vector<Vector2> convexHull(std::vector<Vector2> points, float weld)
{
    std::vector<Vector2> unique;
    // Of points closer than weld the first one stays, so the input order decides which corner
    // survives.
    for (auto v : points)
        if (std::none_of(unique.begin(), unique.end(), [&](Vector2 u) { return distanceSquared(u, v) < weld * weld; }))
            unique.push_back(v);
    if (unique.size() < 3)
        return unique;
    std::sort(unique.begin(), unique.end(), [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Vector2> hull(2 * unique.size());
    size_t k = 0;
    // Builds the lower chain from left to right, popping points that do not make a left turn; the
    // sort by x, then y, is what makes one sweep enough.
    for (size_t i = 0; i < unique.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], unique[i]) <= 0)
            --k;
        hull[k++] = unique[i];
    }
    // The upper chain goes back from the second-last point, as the last is already on the hull.
    // The bound t keeps it from popping the lower chain.
    for (size_t i = unique.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], unique[i]) <= 0)
            --k;
        hull[k++] = unique[i];
    }
    // The sweep ends by adding the first point again, so the last entry goes. Collinear input
    // leaves just its two ends.
    hull.resize(k - 1);
    return hull;
}

std::vector<std::vector<Vector2>> decompose(std::vector<Vector2> points, std::string* why)
{
    auto refuse = [&](const char* reason) {
        if (why)
            *why = reason;
        return std::vector<std::vector<Vector2>>{};
    };
    // Tested before anything else, which bounds the work of the pairwise checks that follow.
    // Corners that would be dropped as degenerate still count.
    if (points.size() > kMaxPoints)
        return refuse("it has more than 256 points");
    if (!allFinite(points))
        return refuse("a point is not a finite number");
    dropDegenerateCorners(points, collinearTolerance(points));
    if (points.size() < 3)
        return refuse("its points span no area");
    if (!isSimple(points))
        return refuse("its edges cross");
    if (doubleArea(points) < 0)
        std::reverse(points.begin(), points.end());

    std::vector<std::vector<Vector2>> out;
    // Starts lie six corners apart, so successive pieces share an edge from the first corner: ten
    // corners give 0 to 7, then 0, 7, 8, 9.
    if (isConvexCcw(points)) {
        // A fan of pieces sharing the first corner.
        for (size_t start = 1; start + 1 < points.size(); start += kMaxPieceVertices - 2) {
            std::vector<Vector2> piece{points[0]};
            for (size_t i = start; i < points.size() && piece.size() < kMaxPieceVertices; ++i)
                piece.push_back(points[i]);
            out.push_back(std::move(piece));
        }
        return out;
    }
    std::vector<std::vector<int>> triangles;
    if (!earClip(points, triangles))
        return refuse("it could not be cut into convex pieces");
    for (auto& piece : mergePieces(points, std::move(triangles))) {
        std::vector<Vector2> corners;
        for (int i : piece)
            corners.push_back(points[size_t(i)]);
        out.push_back(std::move(corners));
    }
    return out;
}

} // namespace nacre::polygon
