// The script-facing grid list: the data source of a recycling scroll view that shows a list of
// script values as rows of a fixed number of slots, filled by a script slot function.
#pragma once

#include "engine/core/Component.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaTable.h"
#include "engine/ui/RecyclingScrollView.h"
#include "shell/ui/GridCellView.h"

#include <optional>
#include <vector>

namespace nacre::GridSimulation {

class Controller : public Behaviour {
public:
    std::optional<std::vector<LuaRef>> _data; // made empty at the first run
    LuaFunction luaFunc;
    float cellViewSize = 100;
    Handle<RecyclingScrollView> scroller;
    Handle<CellView> cellViewTemplate;
    int numberOfCellsPerRow = 4;

    // Replace the list by the table's sequence values, keep the slot function and show the start.
    void ReloadData(const LuaTable& table, const LuaFunction& func);
    // The same outcome, reached by overwriting, appending and removing in place.
    void ReloadDataEx(const LuaTable& table, const LuaFunction& func);
    // Scrolls at once to row 1000 - index.
    void JumpToDataIndex(int index);

    int GetNumberOfCells(RecyclingScrollView& view);
    float GetCellViewSize(RecyclingScrollView& view, int dataIndex);
    CellView* GetCellView(RecyclingScrollView& view, int dataIndex, int cellIndex);

    void start() override;
    void onDestroy() override;

private:
    // The view's data source; apart from the controller because the field cellViewSize would
    // hide the source's function of that name.
    struct Source : ScrollViewDataSource {
        Controller* owner = nullptr;
        int numberOfCells(RecyclingScrollView& view) override { return owner->GetNumberOfCells(view); }
        float cellViewSize(RecyclingScrollView& view, int dataIndex) override
        {
            return owner->GetCellViewSize(view, dataIndex);
        }
        ScrollCellView* cellView(RecyclingScrollView& view, int dataIndex, int cellIndex) override
        {
            return owner->GetCellView(view, dataIndex, cellIndex);
        }
    };
    Source m_source;

    std::vector<LuaRef>& data();
    void setFunction(const LuaFunction& func);
    void reload();
};

} // namespace nacre::GridSimulation
