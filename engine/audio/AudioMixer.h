// Sums every sounding source into stereo float frames at the output device's rate (clips of other
// rates are resampled) and hands them to the device, once per frame on the main thread.
#pragma once

#include "engine/audio/AudioDevice.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace nacre {

class AudioSource;

class AudioMixer {
public:
    static AudioMixer& get();

    // The output; a null device at 48 kHz until another is set. Null puts that back. The old
    // device is closed first, so a file is complete when this returns.
    void setDevice(std::unique_ptr<AudioDevice> device);
    AudioDevice& device() { return *m_device; }
    int outputRate() const { return m_device->sampleRate(); }

    // Mixes `count` frames into out (interleaved stereo, overwritten, held to -1..1) and moves
    // every source on by that much.
    void mix(float* out, int count);
    // The end-of-frame step: mixes the unscaled game time that passed since the last step, at the
    // output rate, and writes it to the device. Time that goes backwards (a reset clock) mixes nothing.
    void update();

    // Sources that sound now (playing, paused, or with one-shots).
    size_t sourceCount() const { return m_sources.size(); }

private:
    friend class AudioSource;
    AudioMixer();
    void add(AudioSource* source);
    void remove(AudioSource* source);

    std::unique_ptr<AudioDevice> m_device;
    std::vector<AudioSource*> m_sources; // holes are null while mixing, compacted after
    std::vector<float> m_buffer;
    double m_lastTime = -1;
    double m_pendingFrames = 0;
    bool m_mixing = false;
};

} // namespace nacre
