// A sound as stored: the encoded WAV, OGG or FLAC bytes, with the length, channel count and
// sample rate read from them. The samples are decoded when a player asks for them.
#pragma once

#include "engine/core/Asset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nacre {

class AudioClip : public Asset {
public:
    static constexpr const char* kKind = "audio";
    const char* kind() const override { return kKind; }

    // Reads the format from the bytes; null with the reason in *error when they are no sound
    // libsndfile can read.
    static std::shared_ptr<AudioClip> fromEncoded(std::string encoded, std::string* error = nullptr);

    const std::string& encoded() const { return *m_encoded; }
    // Seconds.
    float length() const { return m_frequency > 0 ? float(double(m_frames) / m_frequency) : 0.0f; }
    int channels() const { return m_channels; }
    // Samples per second.
    int frequency() const { return m_frequency; }
    // Sample frames (one sample per channel each).
    int64_t frames() const { return m_frames; }

    // All frames as interleaved floats in -1..1; empty when the bytes cannot be read (a destroyed
    // clip holds none).
    std::vector<float> decode(std::string* error = nullptr) const;
    // Clips longer than this play from an AudioStream instead of being decoded whole: a three-minute
    // track would cost about 300 ms of one frame and 60 MB (a 10 s OGG takes about 11 ms).
    static constexpr double kStreamSeconds = 5.0;
    bool streams() const { return length() > kStreamSeconds; }

    // The decoded frames, decoded on the first call and kept with the clip so that a sound played
    // many times is decoded once; empty (never null) when the bytes cannot be read.
    std::shared_ptr<const std::vector<float>> samples() const;

protected:
    void onDestroyed() override;

private:
    friend class AudioStream;
    // Shared with the streams that play from it, which may outlive the clip's destruction by the
    // frame it takes the mixer to let them go.
    std::shared_ptr<const std::string> m_encoded = std::make_shared<const std::string>();
    int m_channels = 0;
    int m_frequency = 0;
    int64_t m_frames = 0;
    mutable std::shared_ptr<const std::vector<float>> m_samples;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

// Reads a clip's frames in order from its encoded bytes, a block at a time, so long music plays
// without being decoded whole. Made on the main thread, then read by the mixer on the sound
// card's thread: it holds the bytes themselves, never the clip.
class AudioStream {
public:
    explicit AudioStream(const AudioClip& clip);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    bool isOpen() const;
    int channels() const;
    // Up to `frames` frames into out (interleaved); fewer at the end, 0 after it or on an error.
    int64_t read(float* out, int64_t frames);
    bool seek(int64_t frame);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nacre
