// The script face of the grid list: its controller (under the scroller package's module), rows,
// slots, and the recycling scroll view they are shown in.
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/script/ShellBindings.h"
#include "shell/ui/GridController.h"

namespace nacre {

namespace {

using GridSimulation::CellView;
using GridSimulation::Controller;
using GridSimulation::RowCellView;

RecyclingScrollView* getScroller(const Controller& c) { return c.scroller.get(); }
void setScroller(Controller& c, RecyclingScrollView* v) { c.scroller = v; }
CellView* getTemplate(const Controller& c) { return c.cellViewTemplate.get(); }
void setTemplate(Controller& c, CellView* v) { c.cellViewTemplate = v; }

} // namespace

void bindGridTypes(LuaState& state)
{
    LuaClass<RecyclingScrollView, ScrollRect>(state, "RecyclingScrollView")
        .method<&RecyclingScrollView::reloadData>("ReloadData")
        .method<&RecyclingScrollView::scrollPosition>("GetScrollPosition")
        .method<&RecyclingScrollView::setScrollPosition>("SetScrollPosition")
        .readonly<&RecyclingScrollView::numberOfCells>("NumberOfCells")
        .readonly<&RecyclingScrollView::startDataIndex>("StartDataIndex")
        .readonly<&RecyclingScrollView::endDataIndex>("EndDataIndex");
    LuaClass<RowCellView, Behaviour>(state, "Scroller.GridSimulation.RowCellView")
        .property<[](const RowCellView& r) { return r.container.get(); },
                  [](RowCellView& r, SceneObject* o) { r.container = o; }>("container");
    LuaClass<CellView, Behaviour>(state, "Scroller.GridSimulation.CellView");
    LuaClass<Controller, Behaviour>(state, "Scroller.GridSimulation.Controller")
        .method<&Controller::ReloadData>("ReloadData")
        .method<&Controller::ReloadDataEx>("ReloadDataEx")
        .method<&Controller::JumpToDataIndex>("JumpToDataIndex")
        .method<&Controller::GetNumberOfCells>("GetNumberOfCells")
        .method<&Controller::GetCellViewSize>("GetCellViewSize")
        .method<&Controller::GetCellView>("GetCellView")
        .property<&Controller::cellViewSize>("cellViewSize")
        .property<&getScroller, &setScroller>("scroller")
        .property<&getTemplate, &setTemplate>("cellViewTemplate")
        .property<&Controller::numberOfCellsPerRow>("numberOfCellsPerRow");
}

} // namespace nacre
