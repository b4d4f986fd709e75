// Generated sounds for audio tests: WAV or OGG bytes of a tone or a constant level, and a reader
// for the WAV files the file device writes.
#pragma once

#include "engine/audio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nacre::test {

// Encodes interleaved float frames through libsndfile into memory (format: SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ...).
inline std::string encodeSound(const std::vector<float>& samples, int channels, int rate,
                               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    struct Out {
        std::string bytes;
        sf_count_t pos = 0;
    } out;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return sf_count_t(static_cast<Out*>(u)->bytes.size()); };
    io.seek = [](sf_count_t off, int whence, void* u) {
        auto* o = static_cast<Out*>(u);
        sf_count_t base = whence == SEEK_CUR ? o->pos : whence == SEEK_END ? sf_count_t(o->bytes.size()) : 0;
        o->pos = base + off;
        return o->pos;
    };
    io.read = [](void* p, sf_count_t n, void* u) {
        auto* o = static_cast<Out*>(u);
        sf_count_t avail = sf_count_t(o->bytes.size()) - o->pos;
        sf_count_t k = n < avail ? n : avail;
        if (k <= 0)
            return sf_count_t(0);
        std::memcpy(p, o->bytes.data() + o->pos, size_t(k));
        o->pos += k;
        return k;
    };
    io.write = [](const void* p, sf_count_t n, void* u) {
        auto* o = static_cast<Out*>(u);
        if (size_t(o->pos + n) > o->bytes.size())
            o->bytes.resize(size_t(o->pos + n));
        std::memcpy(o->bytes.data() + o->pos, p, size_t(n));
        o->pos += n;
        return n;
    };
    io.tell = [](void* u) { return static_cast<Out*>(u)->pos; };
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (!f)
        throw std::runtime_error(std::string("cannot encode test sound: ") + sf_strerror(nullptr));
    // libvorbis's encoder crashes on one very large write; feed it in blocks.
    const sf_count_t total = sf_count_t(samples.size() / size_t(channels));
    for (sf_count_t at = 0; at < total; at += 4096)
        sf_writef_float(f, samples.data() + at * channels, total - at < 4096 ? total - at : 4096);
    sf_close(f);
    return out.bytes;
}

// `seconds` of a mono level or sine.
inline std::vector<float> level(float value, double seconds, int rate)
{
    return std::vector<float>(size_t(std::lround(seconds * rate)), value);
}
inline std::vector<float> sine(double hz, double seconds, int rate, float amplitude = 0.5f)
{
    std::vector<float> s(size_t(std::lround(seconds * rate)));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

inline AudioClipPtr clipOf(const std::vector<float>& samples, int channels, int rate, const std::string& name = "clip")
{
    auto clip = AudioClip::fromEncoded(encodeSound(samples, channels, rate));
    if (!clip)
        throw std::runtime_error("test clip does not decode");
    clip->setName(name);
    return clip;
}

struct ReadSound {
    std::vector<float> samples; // interleaved
    int channels = 0;
    int rate = 0;
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    float at(size_t frame, int channel = 0) const { return samples[frame * size_t(channels) + size_t(channel)]; }
};

inline ReadSound readSound(const std::string& path)
{
    ReadSound r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    r.channels = info.channels;
    r.rate = info.samplerate;
    r.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, r.samples.data(), info.frames);
    sf_close(f);
    return r;
}

// What SDL's "disk" audio driver recorded: interleaved stereo floats, no header.
inline std::vector<float> readRawFloats(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<float> out;
    if (!f)
        return out;
    float block[4096];
    size_t n;
    while ((n = std::fread(block, sizeof(float), 4096, f)) > 0)
        out.insert(out.end(), block, block + n);
    std::fclose(f);
    return out;
}

// From the first sound on, the longest run of frames whose left channel is near silence (a tone
// is near zero for a sample or two at its crossings; a gap is far longer). Also gives where the
// sound began and how many frames followed.
struct Silence {
    size_t first = 0, longest = 0, played = 0;
};
inline Silence longestSilence(const std::vector<float>& stereo)
{
    Silence s;
    size_t frames = stereo.size() / 2, quiet = 0;
    while (s.first < frames && std::abs(stereo[2 * s.first]) < 1e-3f)
        ++s.first;
    for (size_t i = s.first; i < frames; ++i) {
        quiet = std::abs(stereo[2 * i]) < 1e-3f ? quiet + 1 : 0;
        s.longest = std::max(s.longest, quiet);
    }
    s.played = frames - std::min(s.first, frames);
    return s;
}

// Upward zero crossings per second of one channel over [from, to) frames: a tone's frequency.
inline double frequencyOf(const ReadSound& s, size_t from, size_t to, int channel = 0)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s.at(i - 1, channel) < 0 && s.at(i, channel) >= 0)
            ++crossings;
    return crossings * double(s.rate) / double(to - from);
}

} // namespace nacre::test
