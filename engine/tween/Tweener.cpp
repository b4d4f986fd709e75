/*
 * Blends a value from its start to its end and hands each result to a setter. The base class's
 * timeline calls apply, which eases the progress and blends through the mix overload for the type.
 * The template members are defined here, so other source files rely on the instantiations at the
 * end.
 */
#include "engine/tween/Tweener.h"

namespace nacre {

namespace {

// a + (b - a) * k, component by component.
float mix(float a, float b, float k) { return a + (b - a) * k; }
Vector2 mix(Vector2 a, Vector2 b, float k) { return {mix(a.x, b.x, k), mix(a.y, b.y, k)}; }
Vector3 mix(Vector3 a, Vector3 b, float k) { return {mix(a.x, b.x, k), mix(a.y, b.y, k), mix(a.z, b.z, k)}; }
Vector4 mix(Vector4 a, Vector4 b, float k)
{
    return {mix(a.x, b.x, k), mix(a.y, b.y, k), mix(a.z, b.z, k), mix(a.w, b.w, k)};
}
Color mix(Color a, Color b, float k) { return {mix(a.r, b.r, k), mix(a.g, b.g, k), mix(a.b, b.b, k), mix(a.a, b.a, k)}; }
Rect mix(Rect a, Rect b, float k)
{
    return {mix(a.x, b.x, k), mix(a.y, b.y, k), mix(a.width, b.width, k), mix(a.height, b.height, k)};
}

} // namespace

template <class T>
ValueTweener<T>::ValueTweener(Key, Getter getter, Setter setter, T endValue, float duration)
    : m_getter(std::move(getter)), m_setter(std::move(setter)), m_end(endValue)
{
    setDuration(duration);
}

// The start is given, so m_haveStart is set at once and apply skips the getter.
template <class T>
ValueTweener<T>::ValueTweener(Key, Setter setter, T startValue, T endValue, float duration)
    : m_setter(std::move(setter)), m_start(startValue), m_end(endValue), m_value(startValue), m_haveStart(true)
{
    setDuration(duration);
}

template <class T>
std::shared_ptr<ValueTweener<T>> ValueTweener<T>::make(Getter getter, Setter setter, T endValue, float duration)
{
    return std::make_shared<ValueTweener>(Key{}, std::move(getter), std::move(setter), endValue, duration);
}

template <class T>
std::shared_ptr<ValueTweener<T>> ValueTweener<T>::make(Setter setter, T startValue, T endValue, float duration)
{
    return std::make_shared<ValueTweener>(Key{}, std::move(setter), startValue, endValue, duration);
}

template <class T>
void ValueTweener<T>::apply(int loop, double time, double, bool)
{
    // The flag outlives a rewind, so a restarted tween keeps the start value read the first time.
    if (!m_haveStart) {
        m_haveStart = true;
        readStart(m_getter, m_start);
    }
    double dur = duration();
    // Without a duration the tween jumps to its end instead of dividing by zero.
    float progress = dur > 0 ? float(time / dur) : 1.f;
    float eased = evaluateEase(ease(), progress);
    // Incremental loops go on from where the last one ended: loop n runs from start + n * (end - start).
    float k = eased + (loopType() == LoopType::Incremental ? float(loop) : 0.f);
    // From 10 to 15, loop 2 of an incremental tween at eased 0.5 has k = 2.5 and gives 22.5.
    m_value = mix(m_start, m_end, k);
    // m_value is already stored, so value() is current inside the setter and stays so if the
    // setter throws.
    if (m_setter) {
        T v = m_value;
        fire([&] { m_setter(v); });
    }
}

template class ValueTweener<float>;
template class ValueTweener<Vector2>;
template class ValueTweener<Vector3>;
template class ValueTweener<Vector4>;
template class ValueTweener<Color>;
template class ValueTweener<Rect>;

} // namespace nacre
