// A font face by name, for measuring and rasterising text; faces come from the engine's font
// folder and fall back to the default CJK-capable face.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nacre {

// UTF-8 to code points; a malformed sequence becomes U+FFFD and decoding goes on.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

class Font {
public:
    static constexpr const char* kDefaultFace = "wqy-microhei.ttc";

    // The face for a name in the font folder ("Arial", "wqy-microhei.ttc"); an unknown name gives
    // the default face with a warning once. Null only when no face can be opened at all.
    static std::shared_ptr<Font> get(std::string_view name);
    ~Font();

    const std::string& path() const { return m_path; }

    struct Metrics {
        float ascender = 0, descender = 0, lineHeight = 0;
    };
    Metrics metrics(int pixelSize);
    float advance(char32_t c, int pixelSize);

    // An 8-bit coverage bitmap; left/top place it relative to the pen position on the baseline.
    struct Glyph {
        int width = 0, height = 0, left = 0, top = 0;
        float advance = 0;
        std::vector<uint8_t> coverage;
    };
    const Glyph& glyph(char32_t c, int pixelSize);

private:
    struct Face;
    explicit Font(std::unique_ptr<Face> face, std::string path);
    bool setSize(int pixelSize);

    std::unique_ptr<Face> m_face;
    std::string m_path;
    int m_currentSize = 0;
    std::unordered_map<uint64_t, Glyph> m_glyphs;
    std::unordered_map<uint64_t, float> m_advances;
    std::unordered_map<int, Metrics> m_metrics;
};

} // namespace nacre
