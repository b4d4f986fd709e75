// Fixture for asset loading tests: packaged and device content folders in a temp dir, bundle
// files written there, and frames that begin only once background reads have landed, so a local
// bundle load takes exactly one frame.
#pragma once

#include "engine/bundle/BundleFile.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/core/Application.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/WorkerPool.h"
#include "shell/assets/AssetManager.h"
#include "shell/boot/AssetPath.h"
#include "support/EngineFixture.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace nacre::test {

inline std::string pngBytes(int w, int h)
{
    std::string pixels(size_t(w) * size_t(h) * 4, char(200));
    std::string out;
    stbi_write_png_to_func(
        [](void* user, void* data, int size) { static_cast<std::string*>(user)->append(static_cast<char*>(data), size_t(size)); },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AssetFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Application::setPackagedContentPath((temp->path() / "pkg").string());
        AssetPath::DestroyInstance();
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        AssetPath::DestroyInstance();
    }

    AssetManager& manager() { return *AssetManager::instance(); }

    std::string packagedFile(const std::string& name) const { return (temp->path() / "pkg" / "data" / name).string(); }
    std::string deviceFile(const std::string& name) const { return (temp->path() / "data" / "data" / name).string(); }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A bundle whose main object is a template of an object named `root`, then a text and a texture.
    static std::string bundleBytes(const std::string& name, const std::string& root = "Panel")
    {
        BundleWriter w(name);
        w.add(root, "template", R"({"name": ")" + root + R"("})");
        w.add("notes", "text", "notes of " + name);
        w.add("pic", "texture", pngBytes(4, 2));
        return w.finish();
    }
    void packBundle(const std::string& name, const std::string& root = "Panel")
    {
        writeFile(packagedFile(name), bundleBytes(name, root));
    }
    void packManifest(std::vector<BundleManifest::Bundle> bundles)
    {
        BundleWriter w("data");
        w.add(BundleManifest::kEntryName, BundleManifest::kKind, BundleManifest(std::move(bundles)).toJson());
        writeFile(packagedFile("data"), w.finish());
    }

    void step()
    {
        BundleRequest::waitIdle();
        WorkerPool::waitIdle();
        player->runFrame();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    void seconds(double s) { runUntilTime(Time::time(), s); }
    // Frames until the condition holds; false if it never did within `max` frames.
    bool framesUntil(const std::function<bool()>& done, int max = 600)
    {
        for (int i = 0; i < max && !done(); ++i)
            step();
        return done();
    }
    bool isLoaded(const KelAssetPtr& asset)
    {
        const auto& l = manager().loadedList();
        return std::find(l.begin(), l.end(), asset) != l.end();
    }
    static bool contains(const std::vector<KelAssetPtr>& list, const KelAssetPtr& asset)
    {
        return std::find(list.begin(), list.end(), asset) != list.end();
    }
    // Frames until this much game time has passed since `start`.
    void runUntilTime(double start, double elapsed)
    {
        while (Time::time() < start + elapsed)
            step();
    }
};

} // namespace nacre::test
