// The output that keeps nothing: headless runs and tests, and the fallback when no sound card
// opens. It has no clock of its own, so sources still advance at the game's pace and sounds end
// when they would.
#pragma once

#include "engine/audio/AudioDevice.h"

#include <cstdint>

namespace nacre {

class NullAudioDevice : public AudioDevice {
public:
    explicit NullAudioDevice(int rate = 48000) : m_rate(rate > 0 ? rate : 48000) {}
    int sampleRate() const override { return m_rate; }
    void write(const float*, int count) override { m_frames += count; }
    std::string describe() const override { return "null device"; }
    int64_t framesWritten() const { return m_frames; }

private:
    int m_rate;
    int64_t m_frames = 0;
};

} // namespace nacre
