#include "engine/tween/TextTweener.h"

#include <algorithm>
#include <cmath>

namespace nacre {

namespace {

// The byte offset of every character (a byte that is not a UTF-8 continuation byte starts one),
// then the length: stray continuation bytes at the start count as one character each.
std::vector<size_t> characterStarts(const std::string& s)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || at.empty())
            at.push_back(i);
    at.push_back(s.size());
    return at;
}

} // namespace

TextTweener::TextTweener(Key, Getter getter, Setter setter, std::string endValue, float duration)
    : m_getter(std::move(getter)), m_setter(std::move(setter)), m_end(std::move(endValue)),
      m_endChars(characterStarts(m_end))
{
    setDuration(duration);
}

std::shared_ptr<TextTweener> TextTweener::make(Getter getter, Setter setter, std::string endValue, float duration)
{
    return std::make_shared<TextTweener>(Key{}, std::move(getter), std::move(setter), std::move(endValue), duration);
}

void TextTweener::apply(int, double time, double, bool)
{
    if (!m_haveStart) {
        m_haveStart = true;
        readStart(m_getter, m_start);
        m_startChars = characterStarts(m_start);
    }
    // Loops of text only restart: there is nothing to go on from.
    double dur = duration();
    float progress = dur > 0 ? float(time / dur) : 1.f;
    const size_t startCount = m_startChars.size() - 1, endCount = m_endChars.size() - 1;
    const size_t total = std::max(startCount, endCount);
    // Eases that overshoot (InBack dips below 0 first) stop at either end.
    const double shown = std::clamp(double(evaluateEase(ease(), progress)), 0.0, 1.0) * double(total);
    const size_t k = std::min(size_t(std::lround(shown)), total);
    if (k == m_shown)
        return; // the same text: a label is not laid out again for nothing
    m_shown = k;
    m_value = m_end.substr(0, m_endChars[std::min(k, endCount)]);
    if (k < startCount)
        m_value += m_start.substr(m_startChars[k]);
    if (m_setter) {
        std::string v = m_value;
        fire([&] { m_setter(std::move(v)); });
    }
}

} // namespace nacre
