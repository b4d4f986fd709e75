// The desktop's sound card through SDL: SDL's audio thread pulls every buffer from the mixer, so
// sound plays on whatever the frames do. SDL picks the system's sound server (PulseAudio,
// PipeWire, ALSA); SDL_AUDIODRIVER chooses another, "disk" records to SDL_DISKAUDIOFILE.
#pragma once

#include "engine/audio/AudioDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

class SdlAudioDevice : public AudioDevice {
public:
    // Frames of one buffer: 1024 at 48 kHz is 21 ms, short enough for a click to feel immediate
    // and long enough that a busy machine does not starve SDL's thread.
    static constexpr int kBufferFrames = 1024;

    // Null with the reason in *error when no sound output opens (no server, no card).
    static std::unique_ptr<SdlAudioDevice> open(int rate = 48000, std::string* error = nullptr);
    ~SdlAudioDevice() override;

    int sampleRate() const override { return m_rate; }
    bool start(AudioRenderer& renderer) override;
    void close() override;
    std::string describe() const override { return "sound card '" + m_driver + "'"; }

private:
    SdlAudioDevice() = default;
    static void callback(void* user, uint8_t* stream, int bytes);

    uint32_t m_device = 0;
    int m_rate = 48000;
    std::string m_driver;
    AudioRenderer* m_renderer = nullptr;
};

} // namespace nacre
