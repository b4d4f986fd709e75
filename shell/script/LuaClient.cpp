/*
 * Builds the script runtime when the component is created, feeds it application events while it
 * runs, and takes it down once. Start-up goes from loader to state, registered types, looper,
 * Main.lua and finally Main, and only then are scene loads, focus and pause passed on. The methods
 * share m_luaState and m_bInited: the first exists from early in the start until close(), the
 * second is true only after Main has returned. A failed start is caught and its text kept, and the
 * half-started state stays until close() removes it.
 */
#include "shell/script/LuaClient.h"

#include "engine/core/Application.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaProfiler.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/ContentRepair.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

LuaClient::~LuaClient()
{
    // Another host may have put itself in s_instance since, so only the host it still names clears
    // it.
    if (s_instance == this)
        s_instance = nullptr;
}

LuaState* LuaClient::GetMainState() { return s_instance ? s_instance->m_luaState.get() : nullptr; }

void LuaClient::awake()
{
    // The text is static and outlives a host, so an earlier failure is wiped before a new attempt.
    s_startFailure.clear();
    try {
        startSequence();
    } catch (const std::exception& e) {
        // The host stays in its starting state: focus and pause notifications stay off.
        s_startFailure = e.what();
        Log::error(std::string("Failed to start the script runtime: ") + e.what());
    }
}

void LuaClient::startSequence()
{
    // Set before any script runs, so code called from Main.lua or Main can already reach this
    // host.
    s_instance = this;

    auto loader = std::make_unique<LuaLoader>();
    if (!LuaConst::zip()) {
        loader->addFolder(LuaConst::luaResDir());
    } else {
        loader->addScriptBundles({Application::persistentDataPath(), Application::packagedContentPath(), LuaConst::osDir(),
                                  [](const std::string& rel) { return AssetPath::GetInstance()->LocalFileExistEx(rel); },
                                  [](const std::string& rel) {
                                      // The device copy is reported as damaged only when the
                                      // packaged copy of the same file matches; otherwise the
                                      // answer is false and nothing is reported.
                                      if (!ContentRepair::packagedCopyMatches(rel))
                                          return false;
                                      ContentRepair::reportDamaged(rel);
                                      return true;
                                  }});
    }

    m_luaState = std::make_unique<LuaState>(std::move(loader));
    m_luaState->openLibraries(LuaConst::openLuaSocket());
    if (LuaConst::openLuaDebugger())
        Log::warning("The remote script debugger is not available in this build");
    lua_settop(m_luaState->L(), 0);

    // Engine types go first, as shell classes name engine types such as Behaviour as their bases.
    bindEngineTypes(*m_luaState);
    bindShellTypes(*m_luaState);
    m_luaState->start();

    m_loop = sceneObject()->addComponent<LuaLooper>();
    m_loop->setState(*m_luaState);

    // `nacre run --profile`: the game's scripts are sampled from their first line.
    if (!LuaProfiler::reportFile().empty()) {
        std::string why;
        m_profiling = LuaProfiler::start(m_luaState->L(), LuaProfiler::kDefaultIntervalMs, &why);
        // A profiler that fails to start is logged and the game starts without it.
        if (!m_profiling)
            Log::error("Failed to start the Lua profiler: " + why);
    }

    try {
        m_luaState->doFile("Main.lua");
    } catch (const LuaError& e) {
        throw LuaError(std::string("the entry script Main.lua failed: ") + e.what());
    }
    // Taken after Main.lua has run, so a function defined there is found. The handle is kept: a
    // script that later assigns another OnLevelWasLoaded does not change what is called.
    m_levelLoaded = m_luaState->getFunction("OnLevelWasLoaded", false);

    Log::info("callMain ");
    LuaFunction main = m_luaState->getFunction("Main", false);
    if (!main.isSet())
        throw LuaError("Lua function Main not exists");
    try {
        main.call();
    } catch (const LuaError& e) {
        main.release();
        throw LuaError(std::string("Main failed: ") + e.what());
    }
    main.release();

    m_bInited = true;
    // The listener captures this, so close() has to remove it.
    m_sceneListener = SceneManager::addLoadedListener([this](int buildIndex) { onSceneLoaded(buildIndex); });
}

void LuaClient::onSceneLoaded(int buildIndex)
{
    if (m_levelLoaded.isSet())
        m_levelLoaded.call(buildIndex);
    if (m_luaState)
        m_luaState->collectStep(); // the handles of the scene's destroyed objects can go now
}

void LuaClient::onApplicationFocus(bool focus)
{
    Log::info(std::string("OnApplicationFocus ") + (focus ? "True" : "False"));
    if (m_bInited)
        CallLuaFunc(focus ? "OnApplicationForeground" : "OnApplicationBackground");
}

void LuaClient::onApplicationPause(bool paused)
{
    Log::info(std::string("OnApplicationPause ") + (paused ? "True" : "False"));
    // Only the pause is passed on; resuming calls nothing. Where losing focus and pausing both
    // arrive, OnApplicationBackground runs twice.
    if (paused && m_bInited)
        CallLuaFunc("OnApplicationBackground");
}

void LuaClient::onApplicationQuit()
{
    Log::info("OnApplicationQuit ");
    close();
}

void LuaClient::onDestroy() { close(); }

void LuaClient::stopProfiler()
{
    // Stopped even if this host did not start it, but the report is written only for a run begun
    // by startSequence.
    LuaProfiler::stop(m_luaState->L());
    if (!m_profiling)
        return;
    m_profiling = false;
    std::string why;
    if (LuaProfiler::writeReport(&why))
        Log::info("Lua profile written to '" + LuaProfiler::reportFile() + "'");
    else
        Log::error("Failed to write the Lua profile '" + LuaProfiler::reportFile() + "': " + why);
}

void LuaClient::close()
{
    if (!m_luaState)
        return;
    if (m_sceneListener) {
        SceneManager::removeLoadedListener(m_sceneListener);
        m_sceneListener = 0;
    }
    // The script's quit function runs while the state is still whole, and its error is caught so
    // that the rest of the shutdown goes on.
    try {
        m_luaState->callGlobal("OnApplicationQuit", false);
    } catch (const LuaError& e) {
        Log::error(std::string("Failed to run OnApplicationQuit: ") + e.what());
    }
    // The profiler and the kept function both belong to the state, so they are let go before it
    // closes.
    stopProfiler();
    m_levelLoaded.release();
    if (LuaLooper* loop = m_loop.get())
        World::get().destroy(loop);
    m_bInited = false;
    m_luaState->close();
    m_luaState.reset();
    if (s_instance == this)
        s_instance = nullptr;
}

} // namespace nacre
