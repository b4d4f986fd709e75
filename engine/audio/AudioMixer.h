// Sums every sounding voice into stereo float frames at the output's rate (clips of other rates
// are resampled), through the master limiter, for the output device. A sound card pulls the frames
// on its own thread, so the sound never waits for a frame; a device without a clock (a file,
// nothing) is fed by the frame loop with the game time that passed, so headless output is exact.
//
// The main thread and the render side share only a fixed table of voice slots whose hand-over
// is a few atomics: starting, stopping or changing a sound never takes a lock and never waits.
#pragma once

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nacre {

class AudioSource;

class AudioMixer final : public AudioRenderer {
public:
    static AudioMixer& get();

    // Voices sounding at once, one-shots included; a play beyond it is refused with a warning.
    static constexpr int kMaxVoices = 256;

    // The output; a null device at 48 kHz until another is set (or opened). Null puts that back.
    // The old device is closed first, so a file is complete when this returns.
    void setDevice(std::unique_ptr<AudioDevice> device);
    // Opens the output at the first sound instead of at start-up: a sound card costs tens of
    // milliseconds to open, and many runs play nothing for a while or at all. Used once; when it
    // gives nothing the null device stays and the reason is logged as a warning.
    using DeviceOpener = std::function<std::unique_ptr<AudioDevice>(std::string* error)>;
    void setDeviceOpener(DeviceOpener opener);
    AudioDevice& device() { return *m_device; }
    int outputRate() const { return m_rate.load(std::memory_order_relaxed); }
    // Whether the device pulls frames on a thread of its own.
    bool devicePulls() const { return m_pulls; }

    // Main thread, end of every frame: hands the sources' changes over, lets finished voices go
    // and, for a device without a clock, mixes the unscaled game time that passed and writes it.
    // Time that goes backwards (a reset clock) mixes nothing.
    void update();
    // The render side: `count` frames into out (overwritten), moving every voice on by that much.
    // Called on the device's thread, or by update(); never by both.
    void render(float* out, int count) override;

    // Main thread: sources with a sounding voice, and the voices themselves.
    size_t sourceCount() const { return m_sources.size(); }
    size_t voiceCount() const;

    // What the render side has done, for benchmarks and --stats.
    struct Stats {
        int64_t calls = 0;
        int64_t frames = 0;
        double seconds = 0;        // spent rendering
        double longestCall = 0;    // seconds
        float limiterGain = 1;     // now; below 1 while the limiter holds the bus down
    };
    Stats stats() const;

private:
    friend class AudioSource;
    struct Slot;
    // A source's hold on one voice; stale once the voice ended and its slot was reused.
    struct Voice {
        int slot = -1;
        uint32_t generation = 0;
        explicit operator bool() const { return slot >= 0; }
    };

    AudioMixer();
    // Main-thread side of a voice. start() gives a null voice when the clip cannot play.
    Voice start(const AudioClipPtr& clip, float gain, bool loop, bool paused);
    void stop(Voice& voice);
    void set(Voice voice, float gain, bool loop, bool paused);
    void seek(Voice voice, double frame);
    bool alive(Voice voice) const;
    // In clip frames, as the render side last reported (or as last sought).
    double position(Voice voice) const;
    void addSource(AudioSource* source);
    void removeSource(AudioSource* source);
    void reclaim();
    void openDevice();
    void mixVoices(float* out, int count);

    std::unique_ptr<AudioDevice> m_device;
    std::unique_ptr<Slot[]> m_slots;
    std::vector<int> m_free; // main thread
    std::vector<AudioSource*> m_sources;
    std::vector<float> m_buffer;
    DeviceOpener m_opener;
    std::atomic<int> m_rate{48000};
    bool m_pulls = false;
    bool m_warnedFull = false;
    double m_lastTime = -1;
    double m_pendingFrames = 0;

    struct Counters;
    std::unique_ptr<Counters> m_counters;
};

} // namespace nacre
