/*
 * Binds one slot to a value; the container is activated before the script call, so the function
 * receives an object already switched on.
 */
#include "shell/ui/GridRowCellView.h"

#include <stdexcept>

namespace nacre::GridSimulation {

void RowCellView::SetData(const LuaRef* value, const LuaFunction& luaFunc)
{
    SceneObject* box = container.get();
    if (!box)
        throw std::runtime_error("RowCellView: its container object is missing");
    box->setActive(value != nullptr);
    if (value)
        luaFunc.call(box, *value);
}

} // namespace nacre::GridSimulation
