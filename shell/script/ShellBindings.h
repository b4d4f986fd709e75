// The script face of the shell: every script-visible shell class, registered per subsystem.
#pragma once

#include <functional>

namespace nacre {

class LuaState;

// Registers every shell class in the state (the engine's types are registered separately).
void bindShellTypes(LuaState& state);

// A further registration run by bindShellTypes after the shell's own, in the order added; for
// subsystems and tests that bring classes of their own.
int addShellBinding(std::function<void(LuaState&)> bind);
void removeShellBinding(int id);

// The registrations of the subsystems, one file each.
void bindBootTypes(LuaState& state);
void bindAssetTypes(LuaState& state);
void bindHttpTypes(LuaState& state);
void bindAudioManagerTypes(LuaState& state);
void bindNetTypes(LuaState& state);
void bindServiceTypes(LuaState& state);
void bindPoolTypes(LuaState& state);
void bindSceneUtilTypes(LuaState& state);
void bindGridTypes(LuaState& state);
void bindShellUiTypes(LuaState& state);
void bindDelegateTypes(LuaState& state);

} // namespace nacre
