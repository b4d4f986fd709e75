// The desktop's sound card through ALSA: frames go to the "default" output, which on most desktops
// reaches PulseAudio or PipeWire through their ALSA plug-ins.
#pragma once

#include "engine/audio/AudioDevice.h"

#include <memory>
#include <string>

namespace nacre {

class AlsaAudioDevice : public AudioDevice {
public:
    // Null with the reason in *error when no output opens (no card, a container, a headless CI
    // machine); the caller keeps the null device then.
    static std::unique_ptr<AlsaAudioDevice> open(int rate = 48000, std::string* error = nullptr);
    ~AlsaAudioDevice() override;

    int sampleRate() const override { return m_rate; }
    // What the card's buffer has room for: mixing keeps it about full, which holds roughly 100 ms,
    // enough to ride over a slow frame.
    int framesWanted(int byGameClock) override;
    void write(const float* frames, int count) override;
    void close() override;
    std::string describe() const override { return "ALSA output '" + m_name + "'"; }

private:
    AlsaAudioDevice() = default;
    bool recover(long error);
    void* m_pcm = nullptr; // snd_pcm_t*, kept out of this header
    std::string m_name;
    int m_rate = 48000;
    bool m_warned = false;
};

} // namespace nacre
