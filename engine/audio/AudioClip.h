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

    const std::string& encoded() const { return m_encoded; }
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
    // The decoded frames, decoded on the first call and kept with the clip so that a sound played
    // many times is decoded once; empty (never null) when the bytes cannot be read.
    std::shared_ptr<const std::vector<float>> samples() const;

protected:
    void onDestroyed() override;

private:
    std::string m_encoded;
    int m_channels = 0;
    int m_frequency = 0;
    int64_t m_frames = 0;
    mutable std::shared_ptr<const std::vector<float>> m_samples;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

} // namespace nacre
