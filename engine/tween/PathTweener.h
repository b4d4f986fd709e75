// A path tween: moves a point from where it is through waypoints at an even speed, along straight
// lines or a smooth curve through every point, and can turn something to face along the path.
#pragma once

#include "engine/core/Math.h"
#include "engine/tween/Tween.h"

#include <functional>
#include <memory>
#include <vector>

namespace nacre {

enum class PathType {
    Linear,     // straight lines between the points
    CatmullRom, // a smooth curve through every point
};

// Which way a path tween turns what it orients (SetLookAhead).
enum class PathMode {
    Ignore,         // no turning
    Full3D,         // its forward axis (z) along the path, up staying up
    TopDown2D,      // about y only, forward (z) along the path on the ground plane
    Sidescroller2D, // about z only, its right (x) along the path in the screen plane
};

class PathTweener : public Tween {
    struct Key {};

public:
    using Getter = std::function<Vector3()>;
    using Setter = std::function<void(Vector3)>;
    using OrientSetter = std::function<void(Quaternion)>;

    // What a script may ask for: waypoints and samples per segment.
    static constexpr size_t kMaxWaypoints = 10000;
    static constexpr int kMaxResolution = 100;

    // The path starts where the getter says when the tween starts (without one, at the first
    // waypoint). Throws std::invalid_argument for no waypoints, too many, or a bad resolution.
    PathTweener(Key, Getter getter, Setter setter, std::vector<Vector3> waypoints, float duration, PathType type,
                PathMode mode, int resolution);
    // Not played until given to the tween manager (or a sequence).
    static std::shared_ptr<PathTweener> make(Getter getter, Setter setter, std::vector<Vector3> waypoints,
                                             float duration, PathType type = PathType::Linear,
                                             PathMode mode = PathMode::Full3D, int resolution = 10);

    // Ends where it started; set before it starts.
    PathTweener& setClosed(bool closed);
    // Hands the setter a rotation facing lookAhead (a fraction of the path, 0..1) further along,
    // turned as the path mode says.
    PathTweener& setLookAhead(float lookAhead, OrientSetter setter);

    PathType type() const { return m_type; }
    PathMode mode() const { return m_mode; }
    const Vector3& value() const { return m_value; }
    // The length of the path, known once it started (0 before).
    float pathLength() const { return m_lengths.empty() ? 0.f : m_lengths.back(); }
    // The point at a fraction of the path's length; the path is laid out if it has not started.
    Vector3 pointAt(float fraction);

protected:
    void apply(int loop, double time, double previous, bool backwards) override;

private:
    void layOut();
    // The curve at segment `seg`, 0..1 through it.
    Vector3 curve(size_t seg, float t) const;
    Vector3 at(float fraction) const;
    Quaternion facing(Vector3 direction) const;

    Getter m_getter;
    Setter m_setter;
    OrientSetter m_orient;
    std::vector<Vector3> m_waypoints;
    std::vector<Vector3> m_points; // the start, the waypoints and, closed, the start again
    std::vector<float> m_lengths;  // the length up to each sample, m_resolution samples a segment
    PathType m_type;
    PathMode m_mode;
    int m_resolution;
    float m_lookAhead = 0;
    bool m_closed = false;
    bool m_laidOut = false;
    Vector3 m_value;
};

} // namespace nacre
