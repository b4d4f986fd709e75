// The script runtime host: a component of the boot object that builds the script state, runs the
// entry script "Main.lua" and its function "Main", forwards focus, pause, quit and scene loads to
// fixed global script functions, keeps the per-frame ticks running and calls scripts by name.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaState.h"

#include <memory>
#include <string>
#include <string_view>

namespace nacre {

class LuaClient : public Behaviour {
public:
    ~LuaClient() override;

    // The running host; set first thing on creation, cleared when the runtime closes.
    static LuaClient* Instance() { return s_instance; }
    // The script state of the running host, or null; for the bridge's own use.
    static LuaState* GetMainState();
    LuaLooper* GetLooper() const { return m_loop.get(); }
    LuaState* luaState() const { return m_luaState.get(); }
    // False until "Main" has returned, true while running, false again once closed.
    bool isInited() const { return m_bInited; }
    // Why the last start sequence failed (the entry script did not load or run), or empty; the
    // desktop player ends a run with its own status on it.
    static const std::string& startFailure() { return s_startFailure; }

    // Calls the global script function `name`, looked up afresh, with the values as positional
    // arguments; results are discarded. A missing function is logged and skipped. A script error
    // reaches the caller as LuaError.
    template <class... A>
    void CallLuaFunc(std::string_view name, A&&... objs)
    {
        if (!m_luaState) {
            Log::error("Failed to call Lua function " + std::string(name) + ": the script runtime is closed");
            return;
        }
        m_luaState->callGlobal(name, true, std::forward<A>(objs)...);
    }
    // CallLuaFunc on the running host; with none (before start-up added it, or after it closed)
    // the call is logged as an error and lost. Returns whether a host took it.
    template <class... A>
    static bool Call(std::string_view name, A&&... objs)
    {
        if (!s_instance) {
            Log::error("Failed to call Lua function " + std::string(name) + ": no script runtime is running");
            return false;
        }
        s_instance->CallLuaFunc(name, std::forward<A>(objs)...);
        return true;
    }

    // The start sequence runs when the component is created.
    void awake() override;
    void onDestroy() override;
    void onApplicationFocus(bool focus) override;
    void onApplicationPause(bool paused) override;
    void onApplicationQuit() override;

private:
    void startSequence();
    // Quit or destruction, whichever comes first; a second run finds the state gone.
    void close();
    // The bridge's profiler stops with the state; one started for a report file writes it.
    void stopProfiler();
    void onSceneLoaded(int buildIndex);

    static inline LuaClient* s_instance = nullptr;
    static inline std::string s_startFailure;
    std::unique_ptr<LuaState> m_luaState;
    Handle<LuaLooper> m_loop;
    LuaFunction m_levelLoaded; // "OnLevelWasLoaded", taken once the entry script has run
    bool m_bInited = false;
    bool m_profiling = false; // started the profiler for `nacre run --profile`
    int m_sceneListener = 0;
};

} // namespace nacre
