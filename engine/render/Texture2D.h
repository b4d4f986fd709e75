// A picture in memory: width, height and 8-bit RGBA pixels, decoded from PNG or JPEG bytes or
// filled in code. Rows are stored top row first; sprite rectangles measure from the bottom-left.
#pragma once

#include "engine/render/Texture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Color32&) const = default;
};

class Texture2D : public Texture {
public:
    static constexpr const char* kKind = "texture";
    const char* kind() const override { return kKind; }

    // An empty texture (0 x 0) until an image is loaded into it.
    Texture2D() = default;
    // Transparent black pixels; sizes below zero count as zero.
    Texture2D(int width, int height);

    // The most pixels (width x height) a decoded picture may have: a bigger one is refused before
    // it is decoded, since its pixels would cost width x height x 4 bytes. 4096 x 4096 unless the
    // application sets otherwise. Main thread, before content loads.
    static constexpr uint64_t kDefaultPixelBudget = uint64_t(4096) * 4096;
    static uint64_t pixelBudget();
    static void setPixelBudget(uint64_t pixels);

    // Decodes PNG or JPEG bytes into a new texture; null with the reason in *error otherwise.
    static std::shared_ptr<Texture2D> decode(std::string_view bytes, std::string* error = nullptr);
    // Replaces size and pixels with the decoded image, which becomes the texture's own storage
    // (no copy). On failure, a picture over the budget included, the texture is left unchanged
    // and false is returned with the reason in *error.
    bool loadImage(std::string_view bytes, std::string* error = nullptr) { return loadImage(bytes, error, pixelBudget()); }
    bool loadImage(std::string_view bytes, std::string* error, uint64_t maxPixels);
    // Width and height of encoded image bytes without decoding the pixels.
    static bool probe(std::string_view bytes, int& width, int& height, std::string* error = nullptr);

    int width() const final { return m_width; }
    int height() const final { return m_height; }
    // width x height x 4 bytes, top row first.
    std::span<const uint8_t> pixels() const { return {m_pixels.get(), m_size}; }
    std::span<uint8_t> pixels() { return {m_pixels.get(), m_size}; }
    // x from the left, y from the top; outside the texture reads transparent black.
    Color32 pixel(int x, int y) const;
    void setPixel(int x, int y, Color32 c);
    // Resizes to transparent black pixels.
    void reset(int width, int height);

    // Edits that drawing sees only once applied, so a picture changed over many calls is never
    // drawn half done. The first edit copies the drawn pixels; reads see the edits at once.
    Color32 editedPixel(int x, int y) const;
    void editPixel(int x, int y, Color32 c);
    // The whole edit copy (width x height x 4 bytes, top row first), made on first use.
    std::span<uint8_t> editPixels();
    bool hasEdits() const { return !m_edits.empty(); }
    // Drawing sees the edits from now on.
    void apply();

protected:
    void onDestroyed() override;

private:
    // Pixels come from the image decoder's own allocation or from calloc; each is freed its way.
    struct FreePixels {
        void (*release)(void*);
        void operator()(uint8_t* p) const
        {
            if (p && release)
                release(p);
        }
    };
    void adopt(uint8_t* pixels, void (*release)(void*), int width, int height);

    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<uint8_t[], FreePixels> m_pixels{nullptr, FreePixels{nullptr}};
    size_t m_size = 0;
    std::vector<uint8_t> m_edits;
};

using Texture2DPtr = std::shared_ptr<Texture2D>;

} // namespace nacre
