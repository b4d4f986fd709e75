// Where mixed sound goes: an output that takes interleaved stereo float frames at its own rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

class AudioDevice {
public:
    static constexpr int kChannels = 2;

    virtual ~AudioDevice() = default;
    // Frames per second.
    virtual int sampleRate() const = 0;
    // How many frames to mix now, given how many the game clock says have passed. A device with a
    // clock of its own (a sound card) answers what its buffer has room for, so the sources follow
    // the card and its buffer neither runs dry nor overflows.
    virtual int framesWanted(int byGameClock) { return byGameClock; }
    // Main thread: `count` frames of interleaved stereo samples in -1..1.
    virtual void write(const float* frames, int count) = 0;
    // Finishes the output (a file is completed); later writes are ignored. Also run by the destructor.
    virtual void close() {}
    // For log lines: "null device", "WAV file '<path>'".
    virtual std::string describe() const = 0;
};

// Takes every frame and keeps none: headless runs and tests, and the fallback when no real output opens.
// Sources still advance at the rate the frames are asked for, so sounds end when they would.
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
