#include "engine/tween/RotationTweener.h"

#include "engine/core/Log.h"

#include <cmath>

namespace nacre {

namespace {

Quaternion normalize(Quaternion q)
{
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-12f))
        return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The rotation q taken k times (k need not be whole): the same axis, k times the angle.
Quaternion power(Quaternion q, float k)
{
    q = normalize(q);
    float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s < 1e-7f)
        return {};
    float half = std::atan2(s, q.w) * k;
    float f = std::sin(half) / s;
    return {q.x * f, q.y * f, q.z * f, std::cos(half)};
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
        if (m_getter) {
            try {
                m_start = normalize(m_getter());
            } catch (const std::exception& e) {
                Log::error(std::string("Tween getter failed: ") + e.what());
            }
        }
    }
    double dur = duration();
    float progress = dur > 0 ? float(time / dur) : 1.f;
    float k = evaluateEase(ease(), progress) + (loopType() == LoopType::Incremental ? float(loop) : 0.f);
    switch (m_mode) {
    case RotateMode::Fast: {
        Quaternion end = Quaternion::euler(m_endEuler);
        Quaternion delta = end * m_start.inverse();
        if (delta.w < 0) // the same rotation the short way round
            delta = {-delta.x, -delta.y, -delta.z, -delta.w};
        m_value = k == 1.f ? end : normalize(power(delta, k) * m_start);
        break;
    }
    case RotateMode::FastBeyond360: {
        Vector3 from = m_start.eulerAngles();
        m_value = Quaternion::euler(from + (m_endEuler - from) * k);
        break;
    }
    case RotateMode::WorldAxisAdd: m_value = normalize(Quaternion::euler(m_endEuler * k) * m_start); break;
    case RotateMode::LocalAxisAdd: m_value = normalize(m_start * Quaternion::euler(m_endEuler * k)); break;
    }
    if (m_setter) {
        Quaternion v = m_value;
        fire([&] { m_setter(v); });
    }
}

} // namespace nacre
