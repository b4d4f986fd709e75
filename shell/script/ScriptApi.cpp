/*
 * Builds a short-lived script state that records its registrations, and resolves the record once
 * that state is gone.
 */
#include "shell/script/ScriptApi.h"

#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaState.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

std::vector<std::string> describeScriptApi(LuaApi& api)
{
    {
        LuaState state(nullptr, &api);
        bindEngineTypes(state);
        bindShellTypes(state);
        // Started only after both sets of types are registered.
        state.start();
    }
    return api.resolve();
}

} // namespace nacre
