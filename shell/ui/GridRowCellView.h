// One slot of a grid list row: its UI object, shown with a value or hidden without one.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaFunction.h"

namespace nacre::GridSimulation {

class RowCellView : public Behaviour {
public:
    Handle<SceneObject> container;

    // Shows the container and hands it with the value to the slot function, or hides it when
    // there is no value. A reused slot keeps what its last value left: the function sets it all.
    void SetData(const LuaRef* value, const LuaFunction& luaFunc);
};

} // namespace nacre::GridSimulation
