// An output that records everything played into a 16-bit stereo WAV file, so that a person can
// listen to a headless run and a test can measure what was mixed.
#pragma once

#include "engine/audio/AudioDevice.h"
#include "engine/core/AtomicFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

class WavFileDevice : public AudioDevice {
public:
    // Null with the reason in *error when the file cannot be made. The sound is written under a
    // temporary name beside the target (AtomicFile's) and renamed into place at close, so an
    // interrupted run never leaves a truncated file under the name asked for.
    static std::unique_ptr<WavFileDevice> open(const std::string& path, int rate = 48000, std::string* error = nullptr);
    ~WavFileDevice() override;

    int sampleRate() const override { return m_rate; }
    void write(const float* frames, int count) override;
    void close() override;
    std::string describe() const override { return "WAV file '" + m_path + "'"; }

    const std::string& path() const { return m_path; }
    int64_t framesWritten() const { return m_frames; }

private:
    WavFileDevice() = default;
    std::string m_path;
    AtomicFile::Writer m_out;
    int m_rate = 48000;
    int64_t m_frames = 0;
    void* m_file = nullptr; // SNDFILE*, kept out of this header
    bool m_failed = false;
};

} // namespace nacre
