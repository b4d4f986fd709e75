/*
 * Runs the shell's own registrations on a state, then the added ones by rising id, which is the
 * order they were added.
 */
#include "shell/script/ShellBindings.h"

#include <map>

namespace nacre {

namespace {
// A function-local static is built on first use, so addShellBinding also works from another file's
// static initialiser.
std::map<int, std::function<void(LuaState&)>>& extraBindings()
{
    static std::map<int, std::function<void(LuaState&)>> bindings;
    return bindings;
}
int g_nextBinding = 1;
} // namespace

void bindShellTypes(LuaState& state)
{
    bindBootTypes(state);
    bindAssetTypes(state);
    bindHttpTypes(state);
    bindAudioManagerTypes(state);
    bindNetTypes(state);
    bindServiceTypes(state);
    bindPoolTypes(state);
    bindGridTypes(state);
    bindSceneUtilTypes(state);
    bindShellUiTypes(state);
    bindDelegateTypes(state);
    // Copy: a registration may add or remove others.
    auto extra = extraBindings();
    for (auto& [id, bind] : extra)
        bind(state);
}

int addShellBinding(std::function<void(LuaState&)> bind)
{
    // Ids count up and aren't handed out again after a removal: add, remove, add gives 1, then 2.
    int id = g_nextBinding++;
    extraBindings()[id] = std::move(bind);
    return id;
}

// Erasing an id that isn't in the map does nothing.
void removeShellBinding(int id) { extraBindings().erase(id); }

} // namespace nacre
