// Small generated content for bundle tests: PNG and WAV bytes.
#pragma once

#include "support/EngineFixture.h"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace nacre::test {

// A w x h PNG whose pixel (x, y) is (x, y, 7, 255), so tests can tell rows and columns apart.
inline std::string makePng(int w, int h)
{
    std::string pixels(size_t(w) * size_t(h) * 4, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = char(x), p[1] = char(y), p[2] = 7, p[3] = char(255);
        }
    std::string out;
    stbi_write_png_to_func(
        [](void* user, void* data, int size) { static_cast<std::string*>(user)->append(static_cast<char*>(data), size_t(size)); },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// 16-bit PCM WAV of a quiet saw wave.
inline std::string makeWav(int frames, int channels, int rate)
{
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 0xff));
        s.push_back(char(v >> 8));
    };
    const uint32_t dataBytes = uint32_t(frames) * uint32_t(channels) * 2;
    std::string w = "RIFF";
    u32(w, 36 + dataBytes);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1);
    u16(w, uint16_t(channels));
    u32(w, uint32_t(rate));
    u32(w, uint32_t(rate) * uint32_t(channels) * 2);
    u16(w, uint16_t(channels * 2));
    u16(w, 16);
    w += "data";
    u32(w, dataBytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            u16(w, uint16_t(int16_t((f % 100) * 40 - 2000)));
    return w;
}

inline std::string randomBytes(size_t n, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace nacre::test
