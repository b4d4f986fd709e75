// The script face of the engine types that game scripts use every day: scene objects, nodes and
// rect nodes, components, audio clips and sources, the UI toolkit's widgets, 2D physics,
// animation, tweens, resources and asynchronous operations, the bridge's profiler and script
// loader, input, time, application, screen, stored settings, the log, cameras, world renderers,
// materials and textures, under the engine's own names. One file per group in bind/.
#pragma once

namespace nacre {

class LuaState;

void bindEngineTypes(LuaState& state);

// The parts, for states that need only some of them.
void bindSceneTypes(LuaState& state);
void bindAudioTypes(LuaState& state);
void bindRuntimeTypes(LuaState& state);
void bindUiTypes(LuaState& state);
void bindPhysicsTypes(LuaState& state);
void bindInputTypes(LuaState& state);
void bindAnimationTypes(LuaState& state);
void bindTweenTypes(LuaState& state);
void bindResourceTypes(LuaState& state);
void bindBridgeToolTypes(LuaState& state);
void bindRenderTypes(LuaState& state);
void bindCameraTypes(LuaState& state);

} // namespace nacre
