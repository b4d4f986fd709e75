// Resources: a load that finds its object cached (what a script calling Load every shot pays), and
// a first load of a picture beside what it cannot beat: reading the file and decoding it.
#include "engine/bundle/BundleFixtures.h"
#include "engine/bundle/Resources.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/render/Texture2D.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path root = fs::temp_directory_path() / ("nacre-resource-bench-" + std::to_string(::getpid()));
    Folder()
    {
        Log::setConsoleEnabled(false);
        fs::create_directories(root / "icons");
        std::string png = test::makePng(256, 256);
        std::string error;
        AtomicFile::write((root / "icons/star.png").string(), png, &error);
        Resources::setFolder(root.string());
    }
    ~Folder() { fs::remove_all(root); }
};

Folder& folder()
{
    static Folder f;
    return f;
}

void BM_ResourceLoadCached(benchmark::State& state)
{
    folder();
    Resources::clear();
    benchmark::DoNotOptimize(Resources::load("icons/star", "sprite"));
    for (auto _ : state)
        benchmark::DoNotOptimize(Resources::load("icons/star", "sprite"));
}
BENCHMARK(BM_ResourceLoadCached);

void BM_ResourceFirstLoadPng256(benchmark::State& state)
{
    folder();
    for (auto _ : state) {
        Resources::clear();
        benchmark::DoNotOptimize(Resources::load("icons/star", "sprite"));
    }
}
BENCHMARK(BM_ResourceFirstLoadPng256)->Unit(benchmark::kMicrosecond);

// The limit: the same file read and decoded, with no lookup, sprite or cache.
void BM_ReadAndDecodePng256(benchmark::State& state)
{
    const std::string path = (folder().root / "icons/star.png").string();
    for (auto _ : state) {
        std::string bytes;
        readFile(path, bytes);
        benchmark::DoNotOptimize(Texture2D::decode(bytes));
    }
}
BENCHMARK(BM_ReadAndDecodePng256)->Unit(benchmark::kMicrosecond);

} // namespace
