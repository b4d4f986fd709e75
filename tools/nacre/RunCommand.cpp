// `nacre run APP_DIR`: runs an application on the real clock, or headless on the simulated clock.
#include "tools/nacre/Commands.h"

#include "engine/audio/AudioMixer.h"
#include "engine/audio/file/WavFileDevice.h"
#include "engine/core/AppConfig.h"
#include "engine/device/HostActivity.h"
#include "engine/device/desktop/DesktopDevice.h"
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/platform/InputReplay.h"
#include "engine/platform/headless/HeadlessPlatform.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture2D.h"
#include "shell/Shell.h"
#include "shell/boot/StartupScene.h"
#include "tools/nacre/RunWatch.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace nacre::tools {

namespace {

struct RunOptions {
    std::string appDir;
    std::string dataDir;
    std::string logFile;
    std::vector<std::string> prefs;
    std::string inputFile;
    std::string screenshot;
    std::string audioOut;
    std::string profile;
    bool headless = false;
    bool stats = false;
    // Negative means not given, for the seconds as well. Zero cannot serve for that, since
    // --frames 0 is a valid request.
    int frames = -1;
    double seconds = -1;
};

// An empty variable is treated like an unset one. With no XDG_DATA_HOME, a HOME of /home/me and
// the id "demo", the result is /home/me/.local/share/nacre/demo. The system's temporary folder is
// the last resort.
std::string defaultDataDir(const std::string& appId)
{
    namespace fs = std::filesystem;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        base = fs::temp_directory_path();
    return (base / "nacre" / appId).string();
}

// "KEY=VALUE": an integer when VALUE is one, else text.
bool applyPref(const std::string& pref)
{
    // The split is at the first equals sign, so the value may hold more of them: "a=b=c" sets a to
    // "b=c". An empty key is refused, an empty value is not.
    size_t eq = pref.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    std::string key = pref.substr(0, eq), value = pref.substr(eq + 1);
    int number = 0;
    // The number must take up the whole value. "12" is stored as an integer, while "12ab", "+5"
    // and "99999999999", which does not fit an int, are stored as text.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty())
        Settings::setInt(key, number);
    else
        Settings::setString(key, value);
    return true;
}

// app.json's "device.acceleration": what the desktop's missing accelerometer reads, [x, y, z] in
// units of gravity.
bool applyAcceleration(std::string* error)
{
    const Value* v = AppConfig::find("device.acceleration");
    if (!v)
        return true;
    // The length is tested along with the element types, so the three reads below cannot run past
    // the array.
    const bool ok = v->isArray() && v->asArray().size() == 3 &&
                    std::all_of(v->asArray().begin(), v->asArray().end(), [](const Value& x) { return x.isNumber(); });
    if (!ok) {
        *error = "app.json: device.acceleration must be three numbers [x, y, z], in units of gravity.";
        return false;
    }
    const auto& a = v->asArray();
    Input::setAcceleration({float(a[0].asNumber()), float(a[1].asNumber()), float(a[2].asNumber())});
    return true;
}

// app.json's device.settings: what the desktop device has stored before its first start. A key
// already stored stays as the game left it.
void seedSettings()
{
    const Value* seeds = AppConfig::find("device.settings");
    if (!seeds || !seeds->isObject())
        return;
    for (auto& [key, v] : seeds->asObject()) {
        if (Settings::hasKey(key))
            continue;
        // Booleans are stored as 1 or 0. Whole numbers become integers only when their size is
        // below 2147483647, which keeps the cast in range: 3 is stored as an integer, 2.5 and
        // 3000000000 as floats. Nulls, arrays and nested objects are skipped.
        if (v.isString())
            Settings::setString(key, v.asString());
        else if (v.isBool())
            Settings::setInt(key, v.asBool() ? 1 : 0);
        else if (v.isNumber() && std::abs(v.asNumber()) < 2147483647.0 && v.asNumber() == std::floor(v.asNumber()))
            Settings::setInt(key, int(v.asNumber()));
        else if (v.isNumber())
            Settings::setFloat(key, float(v.asNumber()));
    }
}

// Sets up in a fixed order: settings file, data folder, log, stored settings, scene, then clock,
// platform and sound. A failure in these steps returns 1 before the first frame. Once the loop has
// run, the exit status comes from the run watch.
int run(const RunOptions& o)
{
    namespace fs = std::filesystem;
    fs::path app = fs::absolute(o.appDir);
    std::string error;
    std::string appJson = (app / "app.json").string();
    if (!AppConfig::load(appJson, &error)) {
        std::cerr << "nacre run: " << error << "\n";
        return 1;
    }
    // The errors are printed together before giving up, so a user can correct them in one pass.
    // Warnings alone let the run go on.
    AppConfig::Check settings = AppConfig::check(appJson);
    for (auto& w : settings.warnings)
        std::cerr << "nacre run: warning: " << w << "\n";
    for (auto& e : settings.errors)
        std::cerr << "nacre run: " << e << "\n";
    if (!settings.errors.empty())
        return 1;
    // Without --data the id picks the data folder, so changing an application's id makes it start
    // with fresh storage.
    std::string id = AppConfig::getString("id", app.filename().string());
    std::string data = o.dataDir.empty() ? defaultDataDir(id) : fs::absolute(o.dataDir).string();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) {
        std::cerr << "nacre run: Failed to create data folder '" << data << "': " << ec.message() << "\n";
        return 1;
    }

    // Kept here as well as in the log, because the same pointer is needed to take the sink out
    // again at the end.
    std::shared_ptr<FileSink> fileLog;
    if (!o.logFile.empty()) {
        fileLog = std::make_shared<FileSink>(o.logFile);
        if (!fileLog->isOpen()) {
            std::cerr << "nacre run: Failed to open log file '" << o.logFile << "'.\n";
            return 1;
        }
        Log::addSink(fileLog);
    }

    Application::setApplicationPath(app.string());
    Application::setIdentifier(id);
    Application::setVersion(AppConfig::getString("version", "1.0"));
    Application::setPackagedContentPath((app / AppConfig::getString("content", "content")).string());
    Application::setPersistentDataPath(data);
    // Set before the window opens and before frame buffers are made, since both take their size
    // from the screen.
    Screen::setResolution(int(AppConfig::getNumber("screen.width", 1280)), int(AppConfig::getNumber("screen.height", 720)));
    // Starts at the default because an absent key leaves the variable as it is.
    uint64_t pixelBudget = Texture2D::kDefaultPixelBudget;
    if (!readTextureBudget((app / "app.json").string(), pixelBudget, &error)) {
        std::cerr << "nacre run: " << error << "\n";
        return 1;
    }
    Texture2D::setPixelBudget(pixelBudget);
    Settings::open(data);
    // Has to follow the opening of the store, or the test for keys already present would have
    // nothing to look at.
    seedSettings();
    // Applied after the seeds and without looking for an existing key, so --pref overrides both
    // app.json and what an earlier run stored.
    for (auto& p : o.prefs) {
        if (!applyPref(p)) {
            std::cerr << "nacre run: --pref expects KEY=VALUE, got '" << p << "'.\n";
            return 1;
        }
    }
    // Saved before the scene loads, so these values are kept even if a later step ends the run.
    Settings::save();
    if (!applyAcceleration(&error)) {
        std::cerr << "nacre run: " << error << "\n";
        return 1;
    }

    LuaProfiler::setReportFile(o.profile.empty() ? std::string() : fs::absolute(o.profile).string());
    // Types are registered before the scene is loaded, because the scene file may hold shell
    // components.
    registerShellTypes();
    installDesktopDevice();
    HostActivity::current(); // the host runs before the game; its own messages are timed from here
    // The poll hook below refers to this object, so it lives in this function and not in the
    // branch that loads it.
    InputReplay replay;
    if (!o.inputFile.empty() && !replay.load(o.inputFile, &error)) {
        std::cerr << "nacre run: " << error << "\n";
        return 1;
    }
    std::string scene = (app / AppConfig::getString("startScene", "scenes/start.json")).string();
    Log::info("nacre " NACRE_VERSION " running '" + app.string() + "' with data in '" + data + "'");
    if (!SceneManager::loadSceneNow(scene, 0))
        return 1;
    StartupSceneCheck startup = checkStartupScene(scene);
    for (auto& w : startup.warnings)
        Log::warning("nacre run: " + w);
    for (auto& e : startup.errors)
        Log::error("nacre run: " + e);
    if (!startup.errors.empty())
        return 1;

    std::unique_ptr<Clock> clock;
    // Headless time moves on by 1/60 s a frame whatever the machine's speed, so 60 frames make one
    // second of game time.
    if (o.headless) {
        auto simulated = std::make_unique<SimulatedClock>(1.0 / 60.0);
        simulated->holdWhileBusy(60.0);
        clock = std::move(simulated);
    } else
        clock = std::make_unique<RealClock>();
    Player player(std::move(clock));

    // The platform: a window with its input and the sound card, or none (headless, no display).
    std::unique_ptr<Platform> platform;
    // Failing to open a window is not fatal. The game then goes on with the headless platform but
    // still on the real clock, unlike a run started with --headless.
    if (!o.headless) {
        std::string why;
        platform = SdlPlatform::open({Screen::width(), Screen::height(), AppConfig::getString("name", id)}, &why);
        if (platform)
            Log::info("Showing the game in a " + platform->describe());
        else
            Log::warning("Running without a window: " + why + ".");
    }
    if (!platform)
        platform = std::make_unique<HeadlessPlatform>();

    // What plays goes to a file when asked, else to the platform's sound output (opened at the
    // first sound), else nowhere (the null device still moves the sounds on at the game's pace).
    if (!o.audioOut.empty()) {
        // The file is opened right away, so a bad path is reported before the game starts rather
        // than at its first sound.
        auto device = WavFileDevice::open(o.audioOut, 48000, &error);
        if (!device) {
            std::cerr << "nacre run: " << error << "\n";
            return 1;
        }
        AudioMixer::get().setDevice(std::move(device));
    } else if (!o.headless) {
        // The opener holds a reference to the local platform pointer and must be cleared before
        // that pointer goes.
        AudioMixer::get().setDeviceOpener([&platform](std::string* why) { return platform->openAudio(48000, why); });
    }

    SceneRenderer& renderer = SceneRenderer::shared();
    std::unique_ptr<FrameBuffer> frame;
    std::vector<int> hooks;
    // The hooks are registered for the whole process and refer to locals of this function, so
    // their numbers are collected for removal at the end.
    hooks.push_back(Player::addHook(FramePhase::Poll, [&platform] { platform->pollEvents(); }));
    if (!o.inputFile.empty())
        hooks.push_back(Player::addHook(FramePhase::Poll, [&replay] { replay.update(); }));
    if (platform->hasWindow()) {
        hooks.push_back(Player::addHook(FramePhase::Render, [&platform, &frame, &renderer] {
            // The buffer is kept from frame to frame and made anew only when the screen size has
            // changed, which also covers the first frame.
            if (!frame || frame->width() != Screen::width() || frame->height() != Screen::height())
                frame = std::make_unique<FrameBuffer>(Screen::width(), Screen::height());
            renderer.render(*frame);
            platform->present(*frame);
        }));
    } else {
        // Without a window the screen picture is not drawn each frame; a requested screenshot
        // draws it once after the loop.
        hooks.push_back(Player::addHook(FramePhase::Render, [&renderer] { renderer.renderTextures(); }));
    }
    RunWatch watch(o.headless, o.stats);
    if (o.headless && o.frames < 0 && o.seconds < 0)
        Log::info("nacre run: headless without --frames or --seconds: running until Ctrl-C");
    // The command line refuses --frames together with --seconds, so the order of these tests
    // settles nothing. With neither, the predicate never holds and is not what ends the run.
    if (o.frames >= 0)
        player.runFrames(o.frames);
    else if (o.seconds >= 0)
        player.runForSeconds(o.seconds);
    else
        player.runUntil([] { return false; }, 1 << 30);
    // Drawn while the scene still exists, into a buffer of its own, so it works headless too. A
    // failed write is logged without changing the exit status.
    if (!o.screenshot.empty()) {
        FrameBuffer shot(Screen::width(), Screen::height());
        renderer.render(shot);
        std::string why;
        if (shot.savePng(o.screenshot, &why))
            Log::info("Screenshot written to '" + o.screenshot + "'");
        else
            Log::error("Failed to write screenshot '" + o.screenshot + "': " + why);
    }
    Log::info("nacre stopped after " + std::to_string(Time::frameCount()) + " frames, " +
              std::to_string(Time::time()) + " s of game time");
    watch.report();
    // The order of the teardown matters. The game stops first, then the mixer lets go of its
    // opener and device, then the hooks are removed, and only then does the platform go, because
    // the opener and the hooks refer to it.
    player.shutdown();
    AudioMixer::get().setDeviceOpener(nullptr);
    AudioMixer::get().setDevice(nullptr);
    if (!o.audioOut.empty()) {
        if (std::filesystem::exists(o.audioOut))
            Log::info("Audio written to '" + o.audioOut + "'");
    }
    for (int h : hooks)
        Player::removeHook(h);
    platform.reset();
    // The file sink is removed last, so that messages logged during shutdown still reach the file.
    if (fileLog)
        Log::removeSink(fileLog);
    return watch.status();
}

} // namespace

void addRunCommand(CLI::App& app, int* status)
{
    auto opts = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Run an application");
    cmd->add_option("APP_DIR", opts->appDir, "Application directory (holds app.json)")->required()->check(CLI::ExistingDirectory);
    cmd->add_option("--data", opts->dataDir, "Persistent data directory (default $XDG_DATA_HOME/nacre/<app id>)");
    cmd->add_flag("--headless", opts->headless, "No window; simulated clock, as fast as possible");
    // The option is kept in a variable so that --seconds can name it as the one it excludes.
    auto* frames = cmd->add_option("--frames", opts->frames, "Stop after N frames")->check(CLI::NonNegativeNumber);
    cmd->add_option("--seconds", opts->seconds, "Stop after S seconds of game time")
        ->check(CLI::NonNegativeNumber)
        ->excludes(frames);
    cmd->add_option("--log", opts->logFile, "Also write the log to FILE");
    cmd->add_option("--pref", opts->prefs, "Seed a stored setting before start (KEY=VALUE, repeatable)");
    cmd->add_option("--screenshot", opts->screenshot, "Write the last frame to FILE (PNG) when the run ends");
    cmd->add_option("--audio-out", opts->audioOut, "Record everything played to FILE (16-bit stereo WAV, 48 kHz)");
    cmd->add_option("--input", opts->inputFile, "Replay player input from FILE")->check(CLI::ExistingFile);
    cmd->add_option("--profile", opts->profile,
                    "Sample the game's scripts with LuaJIT's profiler; write the hottest functions and lines to FILE");
    cmd->add_flag("--stats", opts->stats, "Print the frame-time median, 99th percentile and longest frame at the end");
    cmd->callback([opts, status] { *status = run(*opts); });
}

} // namespace nacre::tools
