// Asset loading: 1,000 bundles of three objects, each requested with its dependencies in one
// frame, against reading the same files; and the per-frame cost of 1,000 live bundle handles.
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFile.h"
#include "engine/bundle/BundleManifest.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Routine.h"
#include "engine/core/World.h"
#include "shell/Shell.h"
#include "shell/assets/AssetManager.h"
#include "shell/assets/BatchAsset.h"
#include "shell/boot/AssetPath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nacre;
namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 1000;

std::string bundleName(int i) { return "b" + std::to_string(i); }

// Packaged content of 1,000 bundles: a template, a text and a small sprite sheet each (about 2 KB);
// every bundle outside the first of each ten depends on that first one, as windows share an atlas.
struct Content {
    fs::path root;
    std::vector<std::string> files;

    Content()
    {
        root = fs::temp_directory_path() / ("nacre-asset-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "pkg" / "data");
        fs::create_directories(root / "device");
        std::vector<BundleManifest::Bundle> manifest;
        std::string sheet(1500, '\0');
        for (size_t i = 0; i < sheet.size(); ++i)
            sheet[i] = char(i * 31 + 7);
        for (int i = 0; i < kBundles; ++i) {
            std::string name = bundleName(i);
            BundleWriter w(name);
            w.add("Window" + std::to_string(i), "template", R"({"name": "Window)" + std::to_string(i) + R"(", "layer": 5})");
            w.add("config", "text", R"({"id": )" + std::to_string(i) + R"(, "title": "window"})");
            w.add("sheet", "text", sheet, false);
            std::string path = (root / "pkg" / "data" / name).string();
            std::ofstream(path, std::ios::binary) << w.finish();
            files.push_back(path);
            BundleManifest::Bundle b{name, {}};
            if (i % 10 != 0)
                b.dependencies.push_back(bundleName(i - i % 10));
            manifest.push_back(std::move(b));
        }
        BundleWriter data("data");
        data.add(BundleManifest::kEntryName, BundleManifest::kKind, BundleManifest(manifest).toJson());
        std::ofstream((root / "pkg" / "data" / "data").string(), std::ios::binary) << data.finish();
    }
    ~Content()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Content& content()
{
    static Content c;
    return c;
}

// Game time is real time, and frames follow one another as fast as they can, as in a headless
// run: a load of 30 ms is two frames' worth of game time, not thirty simulated frames.
class UnpacedClock : public Clock {
public:
    double now() override { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    void pace(double, double) override {}
    bool isSimulated() const override { return false; }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// A fresh manager with the manifest read, as after start-up.
void startUp(Player& player)
{
    World::get().clear();
    Application::setPackagedContentPath((content().root / "pkg").string());
    Application::setPersistentDataPath((content().root / "device").string());
    AssetPath::DestroyInstance();
    AssetManager* m = AssetManager::instance();
    KelAssetPtr data = m->LoadAsset("data", AssetPathType::Type_RunAssets);
    while (!data->IsDone())
        player.runFrame();
    m->startRoutine(m->loadAssetBundles());
    if (!m->isInit())
        std::abort();
}

// What every load must do at the least, one file after another: open, find the size, read the
// header and index (with the three small entries behind them, one read, as the bundle reader does
// for a file this small), close.
size_t readBundleFiles()
{
    size_t total = 0;
    std::string bytes;
    for (const auto& path : content().files) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            std::abort();
        bytes.resize(size_t(st.st_size));
        ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
        ::close(fd);
        if (got != ssize_t(bytes.size()))
            std::abort();
        total += size_t(got);
    }
    return total;
}

void BM_ReadBundleFiles(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readBundleFiles());
    state.counters["bundles"] = double(content().files.size());
}
BENCHMARK(BM_ReadBundleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the frame in which the 1,000 named-bundle loads are requested to the frame in which the
// last batch is done; every bundle is fetched and checked in the background. Each iteration also
// reads the files just before (untimed), so that "vs_read" compares the two under the same load
// of a shared machine.
void BM_LoadThousandBundlesWithDependencies(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerShellTypes();
    Player player(std::make_unique<UnpacedClock>());
    int64_t frames = 0;
    double ratios = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startUp(player);
        auto readStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readBundleFiles());
        auto loadStart = std::chrono::steady_clock::now();
        state.ResumeTiming();
        std::vector<BatchAssetPtr> batches;
        batches.reserve(kBundles);
        // Counted by listener: a batch whose bundles were released reads as not done again.
        int done = 0;
        for (int i = 0; i < kBundles; ++i) {
            batches.push_back(BatchAsset::CreateBundleBatch(bundleName(i)));
            batches.back()->completeHandler.push_back([&done](const BatchAssetPtr&) { ++done; });
        }
        while (done < kBundles) {
            player.runFrame();
            ++frames;
        }
        state.PauseTiming();
        auto loadEnd = std::chrono::steady_clock::now();
        ratios += std::chrono::duration<double>(loadEnd - loadStart).count() /
                  std::chrono::duration<double>(loadStart - readStart).count();
        for (auto& b : batches)
            if (b->isError() || b->GetAsset(0)->assetResult != AssetResult::SUCCESS)
                std::abort();
        batches.clear();
        World::get().clear();
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["vs_read"] = benchmark::Counter(ratios, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadThousandBundlesWithDependencies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame in which the 1,000 named-bundle loads are requested, alone: four start, the rest wait.
void BM_RequestThousandBundles(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerShellTypes();
    Player player(std::make_unique<UnpacedClock>());
    for (auto _ : state) {
        state.PauseTiming();
        startUp(player);
        std::vector<BatchAssetPtr> batches;
        batches.reserve(kBundles);
        state.ResumeTiming();
        for (int i = 0; i < kBundles; ++i)
            batches.push_back(BatchAsset::CreateBundleBatch(bundleName(i)));
        state.PauseTiming();
        BundleRequest::waitIdle();
        batches.clear();
        World::get().clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RequestThousandBundles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The loaded set: N bundles (of 1,000 names, as windows come and go) become known as loaded
// and leave it again. Per bundle, so that a set that grows with N shows as a rising figure.
void BM_LoadedSetOfManyBundles(benchmark::State& state)
{
    std::vector<std::string> bytes;
    for (int i = 0; i < kBundles; ++i) {
        BundleWriter w(bundleName(i));
        w.add("config", "text", "{}");
        bytes.push_back(w.finish());
    }
    const int n = int(state.range(0));
    std::vector<AssetBundlePtr> loaded;
    loaded.reserve(size_t(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            loaded.push_back(AssetBundle::loadFromMemory(bytes[size_t(i % kBundles)], "memory"));
        if (!AssetBundle::findLoaded(bundleName(n % kBundles)))
            std::abort();
        loaded.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_LoadedSetOfManyBundles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One frame with 1,000 live handles against one without: the difference is the manager's share.
// The clock stands still, so every handle stays where it is: in its one-second wait after the
// load (state 0) or kept for good, past its release test (state 1).
void BM_FrameWithLiveHandles(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerShellTypes();
    auto clock = std::make_unique<SimulatedClock>(1.0 / 60.0);
    SimulatedClock* sim = clock.get();
    Player player(std::move(clock));
    int handles = int(state.range(0));
    startUp(player);
    sim->setStep(0); // no handle reaches its release while the others load
    AssetManager* m = AssetManager::instance();
    std::vector<KelAssetPtr> live;
    for (int i = 0; i < handles; ++i)
        live.push_back(m->LoadAsset(bundleName(i), AssetPathType::Type_RunAssets));
    while (int(m->loadedList().size()) < handles + 1)
        player.runFrame();
    if (state.range(1) == 1) {
        for (auto& h : live)
            h->setRefCount(1);
        sim->setStep(1.0 / 60.0);
        for (int i = 0; i < 70; ++i)
            player.runFrame();
        sim->setStep(0);
    }
    player.runFrame();
    for (auto _ : state)
        player.runFrame();
    state.counters["handles"] = double(m->loadedList().size());
    World::get().clear();
}
BENCHMARK(BM_FrameWithLiveHandles)
    ->Args({0, 0})
    ->Args({kBundles, 0})
    ->Args({kBundles, 1})
    ->Unit(benchmark::kMicrosecond);

// The frame in which 1,000 handles that nobody holds are released together, two seconds after
// their loads: each leaves the loaded list and lets its bundle go.
void BM_FrameReleasingThousandHandles(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerShellTypes();
    auto clock = std::make_unique<SimulatedClock>(1.0 / 60.0);
    SimulatedClock* sim = clock.get();
    Player player(std::move(clock));
    for (auto _ : state) {
        sim->setStep(1.0 / 60.0);
        startUp(player);
        sim->setStep(0); // every load completes at one moment of game time
        AssetManager* m = AssetManager::instance();
        for (int i = 0; i < kBundles; ++i)
            m->LoadAsset(bundleName(i), AssetPathType::Type_RunAssets);
        while (int(m->loadedList().size()) < kBundles + 1)
            player.runFrame();
        sim->setStep(0.1);
        // The manifest's bundle goes too, in the same frame or an earlier one.
        double frame = 0;
        for (int i = 0; i < 100 && !m->loadedList().empty(); ++i) {
            size_t before = m->loadedList().size();
            auto t0 = std::chrono::steady_clock::now();
            player.runFrame();
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (before - m->loadedList().size() >= size_t(kBundles))
                frame = took;
        }
        if (frame == 0)
            std::abort();
        state.SetIterationTime(frame);
        World::get().clear();
    }
}
BENCHMARK(BM_FrameReleasingThousandHandles)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
