/*
 * Feeds a recycling scroll view with rows cut from one flat list of script values. A reload copies
 * the table into the list, stores the slot function and tells the view to reload from the start.
 * The view then asks through m_source for the row count, the row size and each row, and
 * GetCellView fills a row from the list. start() must have run before a reload, because it creates
 * the list and connects the source.
 */
#include "shell/ui/GridController.h"

#include "engine/core/Log.h"

#include <cmath>
#include <stdexcept>

namespace nacre::GridSimulation {

void Controller::start()
{
    RecyclingScrollView* view = scroller.get();
    if (!view)
        throw std::runtime_error("GridSimulation.Controller on '" + sceneObject()->name() + "': no scroller is set");
    m_source.owner = this;
    view->setDataSource(&m_source);
    _data.emplace();
}

// The source is a member and dies with the controller, so the view must let go of it. The
// comparison leaves alone a different source that was set on the view in the meantime.
void Controller::onDestroy()
{
    if (RecyclingScrollView* view = scroller.get(); view && view->dataSource() == &m_source)
        view->setDataSource(nullptr);
}

std::vector<LuaRef>& Controller::data()
{
    if (!_data)
        throw std::runtime_error("GridSimulation.Controller: the grid has not run yet (no list)");
    return *_data;
}

void Controller::setFunction(const LuaFunction& func)
{
    // The replaced function is dropped: every reload hands over a new one.
    luaFunc = func;
}

void Controller::reload()
{
    RecyclingScrollView* view = scroller.get();
    if (!view)
        throw std::runtime_error("GridSimulation.Controller: no scroller is set");
    view->reloadData(0);
}

namespace {

// Lua sequences count from 1 while the vector counts from 0. A nil becomes an unset LuaRef instead
// of being left out, so later values keep their slots.
std::vector<LuaRef> valuesOf(const LuaTable& table)
{
    std::vector<LuaRef> values;
    size_t n = table.length();
    values.reserve(n);
    for (size_t i = 1; i <= n; ++i)
        values.push_back(table.get<LuaRef>(int(i)).value_or(LuaRef()));
    return values;
}

} // namespace

// The list is emptied before the table is tested, so a call without a table throws with an empty
// list. ReloadDataEx throws with the old list still in place.
void Controller::ReloadData(const LuaTable& table, const LuaFunction& func)
{
    auto& list = data();
    list.clear();
    if (!table.isSet())
        throw std::runtime_error("ReloadData: no table given");
    list = valuesOf(table);
    setFunction(func);
    reload();
}

void Controller::ReloadDataEx(const LuaTable& table, const LuaFunction& func)
{
    auto& list = data();
    if (!table.isSet())
        throw std::runtime_error("ReloadDataEx: no table given");
    std::vector<LuaRef> values = valuesOf(table);
    // With 3 old and 5 new values, three are overwritten and two appended; with 5 old and 3 new,
    // three are overwritten and resize drops the last two.
    size_t n = list.size(), m = values.size();
    for (size_t i = 0; i < std::min(n, m); ++i)
        list[i] = values[i];
    if (m > n)
        list.insert(list.end(), values.begin() + long(n), values.end());
    else
        list.resize(m);
    setFunction(func);
    reload();
}

void Controller::JumpToDataIndex(int index)
{
    Log::info(" jump and index is " + std::to_string(index));
    RecyclingScrollView* view = scroller.get();
    if (!view)
        throw std::runtime_error("JumpToDataIndex: no scroller is set");
    view->jumpToDataIndex(1000 - index, 0, 0, true, JumpTween::Immediate, 0, nullptr, LoopJumpDirection::Closest);
}

// Rounds up so that a partly filled last row counts: 9 values at 4 per row give 2.25, so 3 rows.
// An empty list gives 0.
int Controller::GetNumberOfCells(RecyclingScrollView&)
{
    if (numberOfCellsPerRow < 1)
        throw std::runtime_error("GridSimulation.Controller: numberOfCellsPerRow must be at least 1");
    return int(std::ceil(float(data().size()) / float(numberOfCellsPerRow)));
}

float Controller::GetCellViewSize(RecyclingScrollView&, int) { return cellViewSize; }

CellView* Controller::GetCellView(RecyclingScrollView& view, int dataIndex, int)
{
    if (numberOfCellsPerRow < 1)
        throw std::runtime_error("GridSimulation.Controller: numberOfCellsPerRow must be at least 1");
    auto* row = dynamic_cast<CellView*>(view.getCellView(cellViewTemplate.get()));
    if (!row)
        throw std::runtime_error("GridSimulation.Controller: the cell view template makes no grid row");
    // Row 2 at 4 per row starts at value 8 and is named "Cell 8 to 11", even when the list ends
    // sooner. Name and slots are written on every request because the row may have shown other
    // values before.
    int first = dataIndex * numberOfCellsPerRow;
    row->sceneObject()->setName("Cell " + std::to_string(first) + " to " +
                                std::to_string(first + numberOfCellsPerRow - 1));
    row->SetData(data(), first, luaFunc);
    return row;
}

} // namespace nacre::GridSimulation
