// A script state with every engine type bound and the per-frame ticker running, so that scripts
// under test see the engine as a game does: beats, coroutines and all.
#pragma once

#include "engine/core/SceneObject.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaTestState.h"

namespace nacre::test {

class EngineScriptTest : public LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        bindEngineTypes(*state);
        SceneObject::create("Looper")->addComponent<LuaLooper>()->setState(*state);
    }
};

} // namespace nacre::test
