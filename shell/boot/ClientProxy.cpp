#include "shell/boot/ClientProxy.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/device/Analytics.h"
#include "shell/assets/AssetManager.h"
#include "shell/boot/UpdateView.h"
#include "shell/net/NetworkManager.h"
#include "shell/script/LuaClient.h"
#include "shell/services/CsjAdManager.h"
#include "shell/services/ExternalInterface.h"
#include "shell/services/HttpUtil.h"
#include "shell/services/Util.h"
#include "shell/ui/UIManager.h"

namespace nacre {

namespace {

// The manifest's load has completed (loaded or failed) or was never asked for.
bool manifestSettled(const AssetManager& am)
{
    if (am.manifest())
        return true;
    for (const auto* list : {&am.waitingList(), &am.loadingList(), &am.loadedList()})
        for (const auto& h : *list)
            if (h->assetUrl == "data")
                return h->IsDone();
    return true;
}

// A bundle read from the device or the package ends in well under a second; this only keeps a
// broken platform from holding start-up forever.
constexpr double kManifestPatience = 10.0;

} // namespace

void ClientProxy::start()
{
    startRoutine(Init());
}

Routine ClientProxy::Init()
{
    // Step 0: the update screen, and the player's consent.
    m_step = 0;
    SceneObject* panel = World::get().find("UpdatePanel");
    UpdateView* view = panel ? panel->getComponent<UpdateView>() : nullptr;
    if (!view) {
        Log::error(panel ? "Failed to start: the object 'UpdatePanel' has no update screen component."
                         : "Failed to start: no active object named 'UpdatePanel' in the start-up scene.");
        co_return;
    }
    updateView = view;
    if (view->updateUrl.empty())
        view->updateUrl = AppConfig::getString("updateServer");
    co_await view->startRoutine(view->checkXieyi());
    if (!updateView)
        co_return;

    // Step 1: process-wide services; nothing of this runs before the agreement is accepted.
    m_step = 1;
    Analytics::instance().init(AppConfig::getString("analyticsAppId"), "taptap", "");
    Application::setTargetFrameRate(60);
    Screen::setFullScreen(true);
    Screen::setSleepTimeout(Screen::NeverSleep);
    // The first access makes the UI root from the scene's "Canvas". Without one the scripts get
    // the error when they ask; start-up goes on.
    try {
        UIManager::instance()->pass();
    } catch (const std::exception& e) {
        Log::error(e.what());
    }
    // The channel registers itself as NetworkManager.Instance; it opens no connection.
    sceneObject()->addComponent<NetworkManager>();
    sceneObject()->addComponent<HttpUtil>();
    CsjAdManager::instance()->Init();
    Util::initAntiAddiction();
    co_await updateView->startRoutine(updateView->StartLoad());

    // Step 2: the bundle manifest.
    m_step = 2;
    Log::info("StartLoad end: ");
    AssetManager* am = AssetManager::instance();
    co_await am->startRoutine(am->loadAssetBundles());

    // Step 3: the fixed pause, and the manifest's completion, so that no script bundle load can
    // come before the dependencies are known.
    m_step = 3;
    co_await WaitSeconds{0.2f};
    double until = Time::unscaledTime() + kManifestPatience;
    co_await WaitUntil{[until] {
        AssetManager* m = AssetManager::instance();
        return !m || manifestSettled(*m) || Time::unscaledTime() >= until;
    }};
    if (!manifestSettled(*AssetManager::instance()))
        Log::warning("The bundle manifest has not loaded after " + std::to_string(int(kManifestPatience)) +
                     " s; starting the scripts without it.");

    // Step 4: the scripts take over, unless the update stopped start-up.
    m_step = 4;
    Log::info("loadAssetBundles end: ");
    if (updateView && !updateView->needReDownload) {
        startLua();
        updateView->closeView();
    }
    m_finished = true;
}

void ClientProxy::startLua()
{
    // On being added the host runs "Main.lua" and calls "Main" at once.
    sceneObject()->addComponent<LuaClient>();
    // After the runtime, so that host messages addressed to the boot object reach the scripts; and
    // the bridge object named "ExternalInterface", so that messages addressed to it do too before
    // any script has asked for ExternalInterface.instance.
    sceneObject()->addComponent<ExternalInterface>();
    ExternalInterface::instance();
}

} // namespace nacre
