// Content transfer of the update screen on the real clock at 60 frames a second, with the example's
// update screen drawn every frame, against the plain tools that do the same work:
//  - first-launch extraction of 2,000 files / 200 MB, against `cp -r` of the packaged tree;
//  - a remote update of 500 changed files / 100 MB, against `curl --parallel` and `md5sum -c`
//    (bench/update.sh serves the files with nginx and times the curl side).
// Each figure is the wall time of one whole transfer; longest_frame_ms is the longest interval
// between two frame starts while it ran, longest_work_ms the longest frame's work other than
// drawing, manifests_landed_ms when the device manifests were on the disk (in the background).
// BM_IdleScreen gives the frame time of the screen alone.
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Settings.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/World.h"
#include "engine/device/Permissions.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/FrameBuffer.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/Md5.h"
#include "shell/boot/ContentUpdate.h"
#include "shell/boot/UpdateView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace nacre;
namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

namespace {

constexpr int kExtractFiles = 2000;
constexpr size_t kExtractFileSize = 100 * 1024;

struct Workspace {
    fs::path root;
    Workspace()
    {
        const char* base = std::getenv("NACRE_UPDATE_BENCH_DIR");
        root = fs::path(base ? base : fs::temp_directory_path().string()) /
               ("nacre-update-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
    }
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The packaged content: 20 folders of 100 random files, with its files.txt and version.txt.
const fs::path& packagedTree()
{
    static fs::path dir = [] {
        fs::path d = workspace().root / "package";
        std::mt19937 rng(11);
        std::string list;
        std::string bytes(kExtractFileSize, '\0');
        for (int i = 0; i < kExtractFiles; ++i) {
            for (size_t b = 0; b + 4 <= bytes.size(); b += 4) {
                uint32_t v = rng();
                std::memcpy(&bytes[b], &v, 4);
            }
            std::string name = "data/group" + std::to_string(i / 100) + "/bundle" + std::to_string(i);
            writeFile(d / name, bytes);
            list += name + "|" + Md5::of(bytes) + "\n";
        }
        writeFile(d / "files.txt", list);
        writeFile(d / "version.txt", "1.0");
        return d;
    }();
    return dir;
}

struct AllGranted : Permissions {
    bool isGranted(const std::string&) override { return true; }
    void request(const std::string&) override {}
};

// One start of the application: the example's start scene with its update screen, and a player
// on the real clock that draws the canvases every frame (or not).
struct Start {
    UpdateView* view = nullptr;
    ContentUpdate* update = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<FrameBuffer> frame;
    CanvasRenderer renderer;
    int hooks[2] = {};
    Wall::time_point drawStart, drawEnd, frameEnd;

    Start(const fs::path& package, const fs::path& device, bool draw)
    {
        Log::setConsoleEnabled(false);
        registerShellTypes();
        World::get().clear();
        Application::reset();
        Application::setPackagedContentPath(package.string());
        Application::setPersistentDataPath(device.string());
        Application::setTargetFrameRate(60);
        Settings::reset();
        Settings::open(device.string());
        Settings::setInt("xieyi", 1);
        AssetPath::DestroyInstance();
        Permissions::setInstance(std::make_unique<AllGranted>());
        const fs::path scene = fs::path(__FILE__).parent_path().parent_path() / "examples/hello/scenes/start.json";
        if (!SceneManager::loadSceneNow(scene.string(), 0))
            throw std::runtime_error("cannot load " + scene.string());
        // The bench drives the screen's routines itself, without the boot routine.
        if (SceneObject* boot = World::get().find("Boot"))
            World::get().destroyImmediate(boot);
        SceneObject* panel = World::get().find("UpdatePanel");
        view = panel->getComponent<UpdateView>();
        if (!view)
            view = panel->addComponent<UpdateView>();
        update = view->updater();
        update->listener = view;
        frame = std::make_unique<FrameBuffer>(Screen::width(), Screen::height());
        hooks[0] = Player::addHook(FramePhase::Render, [this, draw] {
            drawStart = Wall::now();
            if (draw)
                renderer.render(*frame);
            drawEnd = Wall::now();
        });
        hooks[1] = Player::addHook(FramePhase::EndOfFrame, [this] { frameEnd = Wall::now(); });
        player = std::make_unique<Player>(std::make_unique<RealClock>());
        player->runFrames(2); // first run of the component, first draw
    }
    ~Start()
    {
        for (int h : hooks)
            Player::removeHook(h);
        player->shutdown();
        Permissions::setInstance(nullptr);
        AssetPath::DestroyInstance();
    }

    // Runs the routine to its end and returns its wall time. longestFrame: the longest interval
    // between two frame starts; longestWork: the longest frame's work other than drawing.
    double run(Routine routine)
    {
        auto ms = [](Wall::time_point a, Wall::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        auto t0 = Wall::now();
        // Started between two frames; its first step runs now.
        auto handle = update->startRoutine(std::move(routine));
        auto last = t0;
        while (handle.isRunning()) {
            auto begin = Wall::now();
            player->runFrame();
            auto now = Wall::now();
            longestFrame = std::max(longestFrame, ms(last, now));
            longestWork = std::max(longestWork, ms(begin, drawStart) + ms(drawEnd, frameEnd));
            last = now;
        }
        double secs = std::chrono::duration<double>(Wall::now() - t0).count();
        // The device manifests land in the background after one sync of the file system.
        WorkerPool::waitIdle();
        landed = std::chrono::duration<double>(Wall::now() - t0).count();
        return secs;
    }
    double landed = 0, longestFrame = 0, longestWork = 0;
};

void syncAll() { benchmark::DoNotOptimize(std::system("sync")); }

void BM_FirstLaunchExtraction(benchmark::State& state)
{
    const fs::path& package = packagedTree();
    const fs::path device = workspace().root / "device";
    double longest = 0, work = 0, landed = 0;
    for (auto _ : state) {
        fs::remove_all(device);
        syncAll();
        Start start(package, device, state.range(0) != 0);
        state.SetIterationTime(start.run(start.update->beginCopyLocalAssets()));
        longest = std::max(longest, start.longestFrame);
        work = std::max(work, start.longestWork);
        landed += start.landed;
        if (start.update->failedCount() != 0 || !start.update->fileCopyOk) {
            state.SkipWithError("the extraction failed");
            return;
        }
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_work_ms"] = work;
    state.counters["manifests_landed_ms"] = landed * 1000 / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kExtractFiles * kExtractFileSize));
}
BENCHMARK(BM_FirstLaunchExtraction)->ArgName("draw")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The floor of the frame figures: the same screen drawn with nothing transferring.
void BM_IdleScreen(benchmark::State& state)
{
    const fs::path device = workspace().root / "idle";
    double longest = 0;
    for (auto _ : state) {
        Start start(packagedTree(), device, true);
        auto t0 = Wall::now();
        auto last = t0;
        for (int i = 0; i < 120; ++i) {
            start.player->runFrame();
            auto now = Wall::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        state.SetIterationTime(std::chrono::duration<double>(last - t0).count() / 120);
    }
    state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_IdleScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The baseline, with and without a sync at the end (the extraction syncs once before it writes
// the device's version file).
void BM_CpR(benchmark::State& state)
{
    const fs::path& package = packagedTree();
    const fs::path device = workspace().root / "cp";
    const std::string cmd = "cp -r '" + package.string() + "' '" + device.string() + "'" + (state.range(0) ? " && sync" : "");
    for (auto _ : state) {
        fs::remove_all(device);
        syncAll();
        auto t0 = Wall::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cp -r failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Wall::now() - t0).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kExtractFiles * kExtractFileSize));
}
BENCHMARK(BM_CpR)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The remote update against the server of bench/update.sh: NACRE_UPDATE_BENCH_URL is the base URL,
// NACRE_UPDATE_BENCH_WWW the folder it serves (with files.txt and version.txt).
void BM_RemoteUpdate(benchmark::State& state)
{
    const char* url = std::getenv("NACRE_UPDATE_BENCH_URL");
    const char* www = std::getenv("NACRE_UPDATE_BENCH_WWW");
    if (!url || !www) {
        state.SkipWithError("NACRE_UPDATE_BENCH_URL / NACRE_UPDATE_BENCH_WWW are not set; run bench/update.sh");
        return;
    }
    // The device holds version 1.0 whose list gives every served file another digest.
    std::string serverList = readFile(fs::path(www) / "files.txt");
    std::string deviceList;
    std::istringstream lines(serverList);
    uint64_t bytes = 0;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        auto bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        deviceList += line.substr(0, bar) + "|" + std::string(32, '0') + "\n";
        bytes += fs::file_size(fs::path(www) / line.substr(0, bar));
        ++count;
    }
    const fs::path package = workspace().root / "update-package";
    writeFile(package / "version.txt", "1.0");
    writeFile(package / "files.txt", deviceList);
    const fs::path device = workspace().root / "update-device";
    double longest = 0, work = 0, landed = 0;
    for (auto _ : state) {
        fs::remove_all(device);
        writeFile(device / "version.txt", "1.0");
        writeFile(device / "files.txt", deviceList);
        syncAll();
        Start start(package, device, state.range(0) != 0);
        start.update->updateUrl = url;
        state.SetIterationTime(start.run(start.update->beginUpdate()));
        longest = std::max(longest, start.longestFrame);
        work = std::max(work, start.longestWork);
        landed += start.landed;
        if (start.update->failedCount() != 0 || readFile(device / "files.txt") != serverList) {
            state.SkipWithError("the update failed");
            return;
        }
    }
    state.counters["files"] = count;
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_work_ms"] = work;
    state.counters["manifests_landed_ms"] = landed * 1000 / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_RemoteUpdate)->ArgName("draw")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace
