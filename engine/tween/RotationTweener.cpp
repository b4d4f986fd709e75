/*
 * Turns a rotation from its start to an end given in Euler degrees. The first step reads the start
 * and derives the short turn to the end as an axis and half angle. Later steps reuse these and
 * compute the value from the start, not from the previous value, so rounding does not build up.
 */
#include "engine/tween/RotationTweener.h"

#include <cmath>

namespace nacre {

namespace {

Quaternion normalize(Quaternion q)
{
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a length that is not a number also takes this way out.
    if (!(n > 1e-12f))
        return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

} // namespace

RotationTweener::RotationTweener(Key, Getter getter, Setter setter, Vector3 endEuler, float duration, RotateMode mode)
    : m_getter(std::move(getter)), m_setter(std::move(setter)), m_endEuler(endEuler), m_mode(mode)
{
    setDuration(duration);
}

std::shared_ptr<RotationTweener> RotationTweener::make(Getter getter, Setter setter, Vector3 endEuler, float duration,
                                                       RotateMode mode)
{
    return std::make_shared<RotationTweener>(Key{}, std::move(getter), std::move(setter), endEuler, duration, mode);
}

void RotationTweener::apply(int loop, double time, double, bool)
{
    if (!m_haveStart) {
        m_haveStart = true;
        readStart(m_getter, m_start);
        m_start = normalize(m_start);
        // What every step needs, worked out once: the end, and the turn from the start to it.
        m_end = Quaternion::euler(m_endEuler);
        // The turn is applied on the left: delta times the start gives the end.
        Quaternion delta = m_end * m_start.inverse();
        if (delta.w < 0) // the same rotation the short way round
            delta = {-delta.x, -delta.y, -delta.z, -delta.w};
        float s = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        // For a 90 degree turn s and w are both about 0.707, giving a half angle of 45 degrees.
        // With almost no turn the axis is undefined, so both are zeroed.
        m_halfAngle = s < 1e-7f ? 0.f : std::atan2(s, delta.w);
        m_axis = s < 1e-7f ? Vector3{} : Vector3{delta.x / s, delta.y / s, delta.z / s};
        m_startEuler = m_start.eulerAngles();
    }
    double dur = duration();
    float progress = dur > 0 ? float(time / dur) : 1.f;
    // Incremental loops carry on past the end: halfway through loop 1, linear easing gives k =
    // 1.5.
    float k = evaluateEase(ease(), progress) + (loopType() == LoopType::Incremental ? float(loop) : 0.f);
    switch (m_mode) {
    case RotateMode::Fast: {
        float h = m_halfAngle * k, sh = std::sin(h);
        // At exactly 1 the stored end is used, free of rounding from the sine and cosine.
        m_value = k == 1.f ? m_end : normalize(Quaternion{m_axis.x * sh, m_axis.y * sh, m_axis.z * sh, std::cos(h)} * m_start);
        break;
    }
    case RotateMode::FastBeyond360: m_value = Quaternion::euler(m_startEuler + (m_endEuler - m_startEuler) * k); break;
    // The angles are scaled before conversion, so 720 degrees remains two turns. Multiplying on
    // the left turns about the world's axes, on the right about the rotation's own.
    case RotateMode::WorldAxisAdd: m_value = normalize(Quaternion::euler(m_endEuler * k) * m_start); break;
    case RotateMode::LocalAxisAdd: m_value = normalize(m_start * Quaternion::euler(m_endEuler * k)); break;
    }
    if (m_setter) {
        Quaternion v = m_value;
        fire([&] { m_setter(v); });
    }
}

} // namespace nacre
