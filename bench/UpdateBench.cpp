// Content transfer of the update engine on the real clock at 60 frames a second, each iteration
// paired with the plain tools doing the same work right before it, so both see the same load on a
// shared machine:
//  - first-launch extraction (2,000 files / 200 MB and 20,000 files of 10 KB) against
//    `cp -r && sync` of the packaged tree;
//  - a remote update from nginx against the command bench/update.sh gives (`curl --parallel`,
//    `md5sum -c`, `sync`, one after another).
// Wall time is until the device manifests are on the disk; cpu_ms is user + system time of the
// whole process (all threads), peer_cpu_ms that of the tools. ratio_* are per-iteration ratios of
// ours to the peer's (median, least, most). With draw:1 the example's update screen is drawn
// every frame too, and longest_frame_ms is the longest interval between two frame starts.
// NACRE_UPDATE_BENCH_FPS sets another frame rate than 60.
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
#include "shell/boot/ContentUpdate.h"
#include "shell/boot/Md5.h"
#include "shell/boot/UpdateView.h"

#include "Scratch.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace nacre;
using nacre::bench::writeFile;
namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

namespace {

const bench::Scratch& workspace()
{
    static bench::Scratch w("nacre-update-bench-", "NACRE_UPDATE_BENCH_DIR");
    return w;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// Per-iteration figures of ours and the peer's, reported as medians and ratios.
struct Paired {
    std::vector<double> ours, peer, oursCpu, peerCpu;

    // Runs the peer's shell command and returns false if it failed.
    bool runPeer(const std::string& command)
    {
        double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
        auto t0 = Wall::now();
        int rc = std::system(command.c_str());
        peer.push_back(std::chrono::duration<double>(Wall::now() - t0).count());
        peerCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu0);
        return rc == 0;
    }
    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    void report(benchmark::State& state) const
    {
        std::vector<double> ratios, cpuRatios;
        for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) {
            ratios.push_back(ours[i] / peer[i]);
            cpuRatios.push_back(oursCpu[i] / std::max(peerCpu[i], 1e-6));
        }
        if (!peer.empty()) {
            state.counters["peer_ms"] = median(peer) * 1000;
            state.counters["peer_cpu_ms"] = median(peerCpu) * 1000;
            state.counters["ratio_median"] = median(ratios);
            state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
            state.counters["cpu_ratio"] = median(cpuRatios);
        }
        state.counters["cpu_ms"] = median(oursCpu) * 1000;
    }
};

// The packaged content: folders of 100 random files, with its files.txt and version.txt.
const fs::path& packagedTree(int files, size_t size)
{
    static std::map<std::pair<int, size_t>, fs::path> made;
    auto key = std::make_pair(files, size);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    fs::path d = workspace().root / ("package-" + std::to_string(files) + "x" + std::to_string(size));
    std::mt19937 rng(11);
    std::string list;
    std::string bytes(size, '\0');
    for (int i = 0; i < files; ++i) {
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
    return made[key] = d;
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
        // NACRE_UPDATE_BENCH_FPS shows what the frames cost: each hand-over between routines
        // waits for the next frame.
        const char* fps = std::getenv("NACRE_UPDATE_BENCH_FPS");
        Application::setTargetFrameRate(fps ? std::atoi(fps) : 60);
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

// Args: files, KiB per file, draw.
void BM_FirstLaunchExtraction(benchmark::State& state)
{
    const int files = int(state.range(0));
    const size_t size = size_t(state.range(1)) << 10;
    const bool draw = state.range(2) != 0;
    const fs::path& package = packagedTree(files, size);
    const fs::path device = workspace().root / "device";
    const fs::path cp = workspace().root / "cp";
    const std::string peer = "cp -r '" + package.string() + "' '" + cp.string() + "' && sync";
    Paired paired;
    double longest = 0, work = 0;
    for (auto _ : state) {
        fs::remove_all(cp);
        fs::remove_all(device);
        syncAll();
        if (!paired.runPeer(peer)) {
            state.SkipWithError("cp -r failed");
            return;
        }
        fs::remove_all(cp);
        syncAll();
        Start start(package, device, draw);
        double cpu0 = cpuSeconds(RUSAGE_SELF);
        double secs = start.run(start.update->beginCopyLocalAssets());
        paired.oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu0);
        paired.ours.push_back(start.landed);
        state.SetIterationTime(secs);
        longest = std::max(longest, start.longestFrame);
        work = std::max(work, start.longestWork);
        if (start.update->failedCount() != 0 || !start.update->fileCopyOk) {
            state.SkipWithError("the extraction failed");
            return;
        }
    }
    paired.report(state);
    if (draw) {
        state.counters["longest_frame_ms"] = longest;
        state.counters["longest_work_ms"] = work;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files * size));
}
BENCHMARK(BM_FirstLaunchExtraction)
    ->ArgNames({"files", "kb", "draw"})
    ->Args({2000, 100, 0})
    ->Args({20000, 10, 0})
    ->Args({2000, 100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

// The floor of the frame figures: the same screen drawn with nothing transferring.
void BM_IdleScreen(benchmark::State& state)
{
    const fs::path device = workspace().root / "idle";
    double longest = 0;
    for (auto _ : state) {
        Start start(packagedTree(2000, 100 << 10), device, true);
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

// The remote update against the server of bench/update.sh: NACRE_UPDATE_BENCH_URL is the base URL,
// NACRE_UPDATE_BENCH_WWW the folder it serves (with files.txt and version.txt),
// NACRE_UPDATE_BENCH_PEER the command line of the plain tools, NACRE_UPDATE_BENCH_PEER_OUT the folder
// they write (emptied before each run).
void BM_RemoteUpdate(benchmark::State& state)
{
    const char* url = std::getenv("NACRE_UPDATE_BENCH_URL");
    const char* www = std::getenv("NACRE_UPDATE_BENCH_WWW");
    const char* peer = std::getenv("NACRE_UPDATE_BENCH_PEER");
    if (!url || !www || !peer) {
        state.SkipWithError("NACRE_UPDATE_BENCH_URL / _WWW / _PEER are not set; run bench/update.sh");
        return;
    }
    const bool draw = state.range(0) != 0;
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
    Paired paired;
    double longest = 0, work = 0;
    const char* peerOut = std::getenv("NACRE_UPDATE_BENCH_PEER_OUT");
    for (auto _ : state) {
        if (peerOut)
            fs::remove_all(peerOut);
        syncAll();
        if (!paired.runPeer(peer)) {
            state.SkipWithError("the peer command failed");
            return;
        }
        fs::remove_all(device);
        writeFile(device / "version.txt", "1.0");
        writeFile(device / "files.txt", deviceList);
        syncAll();
        Start start(package, device, draw);
        start.update->updateUrl = url;
        // A start reads the device state beside its version request, before the update.
        start.run(start.update->prepare());
        double cpu0 = cpuSeconds(RUSAGE_SELF);
        state.SetIterationTime(start.run(start.update->beginUpdate()));
        paired.oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu0);
        paired.ours.push_back(start.landed);
        longest = std::max(longest, start.longestFrame);
        work = std::max(work, start.longestWork);
        if (start.update->failedCount() != 0 || readFile(device / "files.txt") != serverList) {
            state.SkipWithError("the update failed");
            return;
        }
    }
    paired.report(state);
    state.counters["files"] = count;
    if (draw) {
        state.counters["longest_frame_ms"] = longest;
        state.counters["longest_work_ms"] = work;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_RemoteUpdate)->ArgName("draw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

} // namespace
