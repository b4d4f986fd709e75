// Compares what an X server shows (an xwd dump of a window) with a PNG screenshot, pixel by pixel.
// Prints the size of both and how many pixels differ by more than TOLERANCE in any channel; exits 0
// when the sizes match and no more than MAX_DIFFERENT pixels differ.
// Usage: compare_images WINDOW.xwd SCREENSHOT.png [TOLERANCE [MAX_DIFFERENT]]
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int shiftOf(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// ZPixmap, 24 or 32 bits a pixel, true colour: what xwd writes for a window of a 24-bit screen.
bool readXwd(const char* path, Image& out)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 100)
        return false;
    auto field = [&](int i) { return be32(b.data() + 4 * i); };
    uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5), byteOrder = field(7),
             bpp = field(11), bytesPerLine = field(12), red = field(14), green = field(15), blue = field(16),
             ncolors = field(19);
    size_t data = size_t(headerSize) + size_t(ncolors) * 12;
    if (format != 2 || (bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        data + size_t(bytesPerLine) * height > b.size())
        return false;
    out.width = int(width);
    out.height = int(height);
    out.rgb.resize(size_t(width) * height * 3);
    int bytes = int(bpp / 8);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = b.data() + data + size_t(y) * bytesPerLine + size_t(x) * size_t(bytes);
            uint32_t v = 0;
            for (int i = 0; i < bytes; ++i)
                v |= uint32_t(p[i]) << (byteOrder == 0 ? 8 * i : 8 * (bytes - 1 - i));
            uint8_t* o = out.rgb.data() + (size_t(y) * width + x) * 3;
            o[0] = uint8_t((v & red) >> shiftOf(red));
            o[1] = uint8_t((v & green) >> shiftOf(green));
            o[2] = uint8_t((v & blue) >> shiftOf(blue));
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s WINDOW.xwd SCREENSHOT.png [TOLERANCE [MAX_DIFFERENT]]\n", argv[0]);
        return 2;
    }
    int tolerance = argc > 3 ? std::atoi(argv[3]) : 0;
    long maxDifferent = argc > 4 ? std::atol(argv[4]) : 0;
    Image window;
    if (!readXwd(argv[1], window)) {
        std::fprintf(stderr, "compare_images: '%s' is no 24-bit true-colour xwd dump\n", argv[1]);
        return 1;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(argv[2], &w, &h, &n, 3);
    if (!png) {
        std::fprintf(stderr, "compare_images: cannot read '%s': %s\n", argv[2], stbi_failure_reason());
        return 1;
    }
    std::printf("window %dx%d, screenshot %dx%d\n", window.width, window.height, w, h);
    if (w != window.width || h != window.height) {
        stbi_image_free(png);
        return 1;
    }
    long different = 0;
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(window.rgb[i * 3 + size_t(c)]) - int(png[i * 3 + size_t(c)])));
        worst = std::max(worst, d);
        different += d > tolerance;
    }
    stbi_image_free(png);
    std::printf("%ld pixels differ by more than %d (largest difference %d)\n", different, tolerance, worst);
    return different <= maxDifferent ? 0 : 1;
}
