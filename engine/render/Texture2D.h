// A picture in memory: width, height and 8-bit RGBA pixels, decoded from PNG or JPEG bytes or
// filled in code. Rows are stored top row first; sprite rectangles measure from the bottom-left.
#pragma once

#include "engine/core/Asset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Color32&) const = default;
};

class Texture2D : public Asset {
public:
    static constexpr const char* kKind = "texture";
    const char* kind() const override { return kKind; }

    // An empty texture (0 x 0) until an image is loaded into it.
    Texture2D() = default;
    // Transparent black pixels; sizes below zero count as zero.
    Texture2D(int width, int height);

    // Decodes PNG or JPEG bytes into a new texture; null with the reason in *error otherwise.
    static std::shared_ptr<Texture2D> decode(std::string_view bytes, std::string* error = nullptr);
    // Replaces size and pixels with the decoded image. On failure the texture is left unchanged
    // and false is returned with the reason in *error.
    bool loadImage(std::string_view bytes, std::string* error = nullptr);
    // Width and height of encoded image bytes without decoding the pixels.
    static bool probe(std::string_view bytes, int& width, int& height, std::string* error = nullptr);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    std::vector<uint8_t>& pixels() { return m_pixels; }
    // x from the left, y from the top; outside the texture reads transparent black.
    Color32 pixel(int x, int y) const;
    void setPixel(int x, int y, Color32 c);
    // Resizes to transparent black pixels.
    void reset(int width, int height);

protected:
    void onDestroyed() override;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

using Texture2DPtr = std::shared_ptr<Texture2D>;

} // namespace nacre
