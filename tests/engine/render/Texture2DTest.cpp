#include "engine/render/Texture2D.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFile.h"
#include "engine/core/Log.h"
#include "engine/bundle/BundleFixtures.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <fstream>
#include <malloc.h>

using namespace nacre;

namespace {

struct BudgetGuard {
    uint64_t saved = Texture2D::pixelBudget();
    ~BudgetGuard() { Texture2D::setPixelBudget(saved); }
};

// Resident kilobytes of this process now, and at most since the last resetPeak().
uint64_t statusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    uint64_t kb = 0;
    while (status >> name) {
        if (name == key + ":" && status >> kb)
            return kb;
        status.ignore(1 << 20, '\n');
    }
    return 0;
}
bool resetPeak() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

std::string grayPng(int w, int h)
{
    std::string pixels(size_t(w) * size_t(h), '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7 % 251);
    std::string out;
    stbi_write_png_to_func(
        [](void* user, void* data, int size) { static_cast<std::string*>(user)->append(static_cast<char*>(data), size_t(size)); },
        &out, w, h, 1, pixels.data(), w);
    return out;
}

} // namespace

// The decoded picture was copied into a second buffer of its own size: a 16384 x 16384 texture
// cost 2 GB at load instead of 1.
TEST(Texture2DTest, APictureIsDecodedStraightIntoTheTexture)
{
    // Big blocks straight from the system and back, so the resident peak shows every buffer.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    const int w = 1024, h = 2048;
    const std::string png = grayPng(w, h); // decodes through 1 + 1 + 4 bytes a pixel, then keeps 4
    Texture2D texture;
    const uint64_t before = statusKb("VmRSS");
    if (!resetPeak())
        GTEST_SKIP() << "the resident peak cannot be reset here";
    ASSERT_TRUE(texture.loadImage(png));
    const double peakBytesPerPixel = double(statusKb("VmHWM") - before) * 1024 / (double(w) * h);
    EXPECT_LT(peakBytesPerPixel, 6.5) << "a copy of the pixels costs 4 more bytes a pixel at the peak";
    ASSERT_EQ(texture.pixels().size(), size_t(w) * h * 4);
    EXPECT_EQ(texture.pixel(300, 200), (Color32{uint8_t((200 * w + 300) * 7 % 251), uint8_t((200 * w + 300) * 7 % 251),
                                                uint8_t((200 * w + 300) * 7 % 251), 255}));

    // A failed load leaves the texture as it was; destroying it frees the pixels.
    std::string error;
    EXPECT_FALSE(texture.loadImage("not a picture", &error));
    EXPECT_EQ(texture.width(), w);
    texture.destroy();
    EXPECT_EQ(texture.width(), 0);
    EXPECT_TRUE(texture.pixels().empty());
}

TEST(Texture2DTest, APictureOverThePixelBudgetIsRefusedAtLoad)
{
    BudgetGuard guard;
    Texture2D::setPixelBudget(64 * 32);
    std::string error;
    EXPECT_TRUE(Texture2D::decode(test::makePng(64, 32), &error)) << error;
    EXPECT_FALSE(Texture2D::decode(test::makePng(64, 33), &error));
    EXPECT_EQ(error, "the image is 64 x 33 pixels, over the budget of 2048 pixels a texture may have");

    // From a bundle the take fails with that reason.
    BundleWriter w("pictures");
    w.add("wide", "texture", test::makePng(100, 30));
    auto bundle = AssetBundle::loadFromMemory(w.finish(), "data/pictures");
    ScopedLogCapture log;
    EXPECT_EQ(bundle->loadAsset("wide"), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to load asset 'wide' from bundle 'data/pictures': the image is "
                                                 "100 x 30 pixels, over the budget of 2048 pixels"));
}
