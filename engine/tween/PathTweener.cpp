/*
 * Moves a point along a path by distance, not by curve parameter, which keeps the speed even
 * before easing. The path is laid out once, on the first step or the first pointAt, into a list of
 * points and a running table of sampled lengths. Each step then eases the time into a fraction,
 * looks that distance up in the table, and evaluates the curve there. The position goes to the
 * setter first; a rotation follows if an orient setter was given and the mode allows turning.
 */
#include "engine/tween/PathTweener.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace nacre {

namespace {

constexpr float kToDegrees = 180.0f / 3.14159265358979f;

float length(Vector3 v) { return v.magnitude(); }

Vector3 unit(Vector3 v)
{
    // A vector too short to have a direction becomes zero rather than dividing by almost nothing;
    // facing relies on that exact zero.
    float m = v.magnitude();
    return m > 1e-12f ? v * (1.0f / m) : Vector3{};
}

Vector3 crossed(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The rotation whose x, y and z axes are the given orthonormal columns.
Quaternion fromAxes(Vector3 r, Vector3 u, Vector3 f)
{
    // Each branch takes the square root for a component that is well away from zero, so the
    // divisions by s stay accurate. There s is four times that component: for unrotated axes the
    // trace is 3, s is 4 and w is 1.
    float trace = r.x + u.y + f.z;
    Quaternion q;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (r.x > u.y && r.x > f.z) {
        float s = std::sqrt(1.0f + r.x - u.y - f.z) * 2;
        q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (u.y > f.z) {
        float s = std::sqrt(1.0f + u.y - r.x - f.z) * 2;
        q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        float s = std::sqrt(1.0f + f.z - r.x - u.y) * 2;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return q;
}

} // namespace

PathTweener::PathTweener(Key, Getter getter, Setter setter, std::vector<Vector3> waypoints, float duration,
                         PathType type, PathMode mode, int resolution)
    : m_getter(std::move(getter)), m_setter(std::move(setter)), m_waypoints(std::move(waypoints)), m_type(type),
      m_mode(mode), m_resolution(resolution)
{
    // Layout takes the first point and counts segments as points minus one, so an empty path must
    // be refused here.
    if (m_waypoints.empty())
        throw std::invalid_argument("a path needs at least one waypoint");
    if (m_waypoints.size() > kMaxWaypoints)
        throw std::invalid_argument("a path holds at most " + std::to_string(kMaxWaypoints) + " waypoints, not " +
                                    std::to_string(m_waypoints.size()));
    // The resolution divides in both the sampling and the lookup, so it must be at least 1.
    if (resolution < 1 || resolution > kMaxResolution)
        throw std::invalid_argument("a path's resolution is 1 to " + std::to_string(kMaxResolution) + ", not " +
                                    std::to_string(resolution));
    setDuration(duration);
}

std::shared_ptr<PathTweener> PathTweener::make(Getter getter, Setter setter, std::vector<Vector3> waypoints,
                                               float duration, PathType type, PathMode mode, int resolution)
{
    return std::make_shared<PathTweener>(Key{}, std::move(getter), std::move(setter), std::move(waypoints), duration,
                                         type, mode, resolution);
}

PathTweener& PathTweener::setClosed(bool closed)
{
    // Ignored after layout, because the points and lengths already depend on it.
    if (!m_laidOut)
        m_closed = closed;
    return *this;
}

PathTweener& PathTweener::setLookAhead(float lookAhead, OrientSetter setter)
{
    // The lower limit keeps the point looked at apart from the current one, so there is a
    // direction to face.
    m_lookAhead = std::clamp(lookAhead, 0.0001f, 1.0f);
    m_orient = std::move(setter);
    return *this;
}

Vector3 PathTweener::pointAt(float fraction)
{
    layOut();
    return at(std::clamp(fraction, 0.0f, 1.0f));
}

void PathTweener::layOut()
{
    if (m_laidOut)
        return;
    m_laidOut = true;
    if (m_getter) {
        // If no start is read, the optional stays empty and the path begins at the first waypoint.
        std::optional<Vector3> start;
        readStart(m_getter, start);
        if (start)
            m_points.push_back(*start);
    }
    m_points.insert(m_points.end(), m_waypoints.begin(), m_waypoints.end());
    if (m_closed && m_points.size() > 1)
        m_points.push_back(m_points.front());
    // A lone point gives no segments and a table holding just 0; at then returns that point.
    const size_t segments = m_points.size() - 1;
    m_lengths.assign(1, 0.f);
    m_lengths.reserve(segments * size_t(m_resolution) + 1);
    Vector3 last = m_points.front();
    // Sampling starts at j = 1 because j = 0 is the previous segment's end. Three points at
    // resolution 10 give 21 entries, counting the leading 0. Lengths are sums of straight chords,
    // so a higher resolution measures a curve more closely.
    for (size_t s = 0; s < segments; ++s)
        for (int j = 1; j <= m_resolution; ++j) {
            Vector3 p = curve(s, float(j) / float(m_resolution));
            m_lengths.push_back(m_lengths.back() + length(p - last));
            last = p;
        }
}

Vector3 PathTweener::curve(size_t seg, float t) const
{
    const Vector3& p1 = m_points[seg];
    const Vector3& p2 = m_points[seg + 1];
    if (m_type == PathType::Linear)
        return p1 + (p2 - p1) * t;
    // The neighbours beyond the ends: the path's other end on a closed path, else a mirror, so the
    // curve leaves and reaches its ends heading for the next point.
    const size_t n = m_points.size();
    const bool loop = m_closed && n > 2;
    // On a closed path the last point repeats the first, so the neighbours skip that copy: for A B
    // C A, the point before the first segment is C and the one after the last is B.
    Vector3 p0 = seg > 0 ? m_points[seg - 1] : (loop ? m_points[n - 2] : p1 * 2 - p2);
    Vector3 p3 = seg + 2 < n ? m_points[seg + 2] : (loop ? m_points[1] : p2 * 2 - p1);
    float t2 = t * t, t3 = t2 * t;
    // The Catmull-Rom polynomial: t = 0 gives p1 and t = 1 gives p2, so segments join without
    // gaps.
    return (p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p1 * 3 - p0 - p2 * 3 + p3) * t3) * 0.5f;
}

Vector3 PathTweener::at(float fraction) const
{
    const float total = m_lengths.back();
    // With every point in the same place there is no distance to divide by.
    if (!(total > 0))
        return m_points.back();
    const float d = fraction * total;
    // The sample span holding d, then the same share of the curve's parameter within it.
    size_t i = size_t(std::upper_bound(m_lengths.begin(), m_lengths.end(), d) - m_lengths.begin());
    // At the full length the search runs off the table; the clamp brings it back to the last span,
    // with a share of 1.
    i = std::clamp<size_t>(i, 1, m_lengths.size() - 1) - 1;
    float span = m_lengths[i + 1] - m_lengths[i];
    float share = span > 0 ? std::clamp((d - m_lengths[i]) / span, 0.0f, 1.0f) : 0.f;
    // Spans are numbered across the whole path: at resolution 10, span 23 is segment 2, and t is
    // (3 + share) / 10.
    size_t seg = i / size_t(m_resolution);
    float t = (float(i % size_t(m_resolution)) + share) / float(m_resolution);
    return curve(seg, t);
}

Quaternion PathTweener::facing(Vector3 direction) const
{
    switch (m_mode) {
    // Measured from z towards x, so heading along +x gives 90 degrees about y.
    case PathMode::TopDown2D: return Quaternion::euler({0, std::atan2(direction.x, direction.z) * kToDegrees, 0});
    case PathMode::Sidescroller2D: return Quaternion::euler({0, 0, std::atan2(direction.y, direction.x) * kToDegrees});
    default: break;
    }
    Vector3 f = unit(direction);
    // Up cross forward gives right, and forward cross right then gives an up at right angles to
    // both, as fromAxes requires.
    Vector3 r = unit(crossed({0, 1, 0}, f));
    if (length(r) == 0) // heading straight up or down: any right will do
        r = {1, 0, 0};
    return fromAxes(r, crossed(f, r), f);
}

void PathTweener::apply(int loop, double time, double, bool backwards)
{
    layOut();
    double dur = duration();
    float progress = dur > 0 ? float(time / dur) : 1.f;
    float e = evaluateEase(ease(), progress);
    // Each incremental loop starts where the last one ended: a path from 0 to 10 is shifted by 20
    // on loop 2. A closed path ends at its start, so its shift is zero.
    Vector3 offset = loopType() == LoopType::Incremental ? (m_points.back() - m_points.front()) * float(loop) : Vector3{};
    // An ease that overshoots stops at the path's ends here.
    Vector3 here = at(std::clamp(e, 0.0f, 1.0f));
    m_value = here + offset;
    if (m_setter) {
        Vector3 v = m_value;
        fire([&] { m_setter(v); });
    }
    if (!m_orient || m_mode == PathMode::Ignore)
        return;
    // Face where the point is heading: ahead along the path, or back along it on a yoyo's return.
    float step = backwards ? -m_lookAhead : m_lookAhead;
    float ahead = e + step;
    Vector3 direction;
    if (m_closed) {
        // Wraps past the join in either direction: 1.05 becomes 0.05 and -0.05 becomes 0.95.
        ahead -= std::floor(ahead);
        direction = at(ahead) - here;
    } else if (ahead >= 0 && ahead <= 1) {
        direction = at(ahead) - here;
    } else { // at the end: keep heading the way it arrived
        // At e = 1 with a look-ahead of 0.1, this is the direction from 0.9 to 1.
        direction = here - at(std::clamp(e - step, 0.0f, 1.0f));
    }
    // Without a usable direction the orient setter is not called, so the last rotation stands.
    if (length(direction) < 1e-6f)
        return;
    Quaternion q = facing(direction);
    fire([&] { m_orient(q); });
}

} // namespace nacre
