// Where mixed sound goes: an output of interleaved stereo float frames at its own rate. A device
// port implements this for its sound system; the desktop's sound card is the SDL device
// (engine/platform/sdl), and headless runs and tests use the file and null devices (audio/file,
// audio/null).
#pragma once

#include <string>

namespace nacre {

// What a device with a clock of its own pulls its frames from: the mixer.
class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    // On the device's thread: `count` frames of interleaved stereo samples in -1..1 into out.
    virtual void render(float* out, int count) = 0;
};

class AudioDevice {
public:
    static constexpr int kChannels = 2;

    virtual ~AudioDevice() = default;
    // Frames per second.
    virtual int sampleRate() const = 0;
    // A sound card keeps time itself: it takes the renderer and calls it from its own thread for
    // every buffer it plays, so the sound goes on however long a frame takes. A device without a
    // clock (a file, nothing) answers false and is fed, at the end of every frame, the frames of
    // the game time that passed through write().
    virtual bool start(AudioRenderer&) { return false; }
    // Main thread, devices without a clock only.
    virtual void write(const float*, int) {}
    // Ends the output for good: a pulling device has made its last render call when this returns,
    // a file is complete. Also run by the destructor.
    virtual void close() {}
    // For log lines: "null device", "WAV file '<path>'", "sound card 'PulseAudio'".
    virtual std::string describe() const = 0;
};

} // namespace nacre
