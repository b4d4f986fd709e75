#include "shell/ui/GridCellView.h"

namespace nacre::GridSimulation {

void CellView::SetData(const std::vector<LuaRef>& data, int start, const LuaFunction& luaFunc)
{
    for (size_t i = 0; i < rowCellViews.size(); ++i) {
        RowCellView* slot = rowCellViews[i].get();
        if (!slot)
            continue;
        size_t index = size_t(start) + i;
        // A nil inside the table is no value.
        slot->SetData(index < data.size() && data[index].isSet() ? &data[index] : nullptr, luaFunc);
    }
}

} // namespace nacre::GridSimulation
