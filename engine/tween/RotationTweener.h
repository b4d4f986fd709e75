// A rotation tween: turns a quaternion to an end rotation given in Euler degrees, the way its
// rotate mode says (the short way, through every degree of the Euler angles, or by adding a turn
// about the world's or the rotation's own axes).
#pragma once

#include "engine/core/Math.h"
#include "engine/tween/Tween.h"

#include <functional>
#include <memory>

namespace nacre {

enum class RotateMode {
    Fast,          // the shortest way to the end rotation; never more than 180 degrees
    FastBeyond360, // the Euler angles move from the start's to the end's: 720 on z is two turns
    WorldAxisAdd,  // the end value is a turn added about the world's axes
    LocalAxisAdd,  // the end value is a turn added about the rotation's own axes
};

class RotationTweener : public Tween {
    struct Key {};

public:
    using Getter = std::function<Quaternion()>;
    using Setter = std::function<void(Quaternion)>;

    RotationTweener(Key, Getter getter, Setter setter, Vector3 endEuler, float duration, RotateMode mode);
    // Not played until given to the tween manager (or a sequence).
    static std::shared_ptr<RotationTweener> make(Getter getter, Setter setter, Vector3 endEuler, float duration,
                                                 RotateMode mode = RotateMode::Fast);

    RotateMode mode() const { return m_mode; }
    const Quaternion& value() const { return m_value; }

protected:
    void apply(int loop, double time, double previous, bool backwards) override;

private:
    Getter m_getter;
    Setter m_setter;
    Vector3 m_endEuler;
    RotateMode m_mode;
    Quaternion m_start;
    Quaternion m_end;
    Vector3 m_startEuler;
    Vector3 m_axis;         // of the short turn from the start to the end
    float m_halfAngle = 0;  // half that turn's angle, in radians
    Quaternion m_value;
    bool m_haveStart = false;
};

} // namespace nacre
