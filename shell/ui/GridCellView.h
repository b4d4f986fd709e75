// One row of a grid list: a reusable cell view of the recycling scroll view holding its slots.
#pragma once

#include "engine/ui/RecyclingScrollView.h"
#include "shell/ui/GridRowCellView.h"

#include <vector>

namespace nacre::GridSimulation {

class CellView : public ScrollCellView {
public:
    std::vector<Handle<RowCellView>> rowCellViews;

    // Binds slot i to data[start + i], or to no value past the end.
    void SetData(const std::vector<LuaRef>& data, int start, const LuaFunction& luaFunc);
};

} // namespace nacre::GridSimulation
