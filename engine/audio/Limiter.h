// The master bus's peak limiter: keeps the sum of every source under full scale without clipping.
// The gain drops at once to what the loudest sample needs and recovers over the release time, so
// music, a voice and an effect together duck smoothly instead of flattening into distortion; below
// the ceiling the sound passes bit for bit.
#pragma once

#include <algorithm>
#include <cmath>

namespace nacre {

class Limiter {
public:
    static constexpr float kCeiling = 0.98f; // about -0.2 dBFS, room for the 16-bit rounding of a file
    static constexpr double kReleaseSeconds = 0.08;

    void setRate(int rate)
    {
        m_release = float(1.0 - std::exp(-1.0 / (kReleaseSeconds * std::max(rate, 1))));
    }

    // Interleaved stereo, in place.
    void process(float* frames, int count)
    {
        for (int i = 0; i < count; ++i) {
            float& l = frames[2 * i];
            float& r = frames[2 * i + 1];
            // A sample that is no number (a damaged stream) would poison the gain for good.
            if (!std::isfinite(l))
                l = 0;
            if (!std::isfinite(r))
                r = 0;
            float peak = std::max(std::abs(l), std::abs(r));
            float need = peak > kCeiling ? kCeiling / peak : 1.0f;
            float recovered = m_gain + (1.0f - m_gain) * m_release;
            m_gain = std::min(need, recovered > 0.9999f ? 1.0f : recovered);
            if (m_gain < 1.0f) {
                l *= m_gain;
                r *= m_gain;
            }
        }
    }

    float gain() const { return m_gain; }
    void reset() { m_gain = 1; }

private:
    float m_gain = 1;
    float m_release = 1.0f / 3840; // 80 ms at 48 kHz until setRate
};

} // namespace nacre
