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

// The controller keeps its scroll view and row template in wrappers with a get(), not as bare
// pointers. These four functions unwrap them on reading and wrap the pointer again on writing, so
// the binder deals in plain object pointers.
RecyclingScrollView* getScroller(const Controller& c) { return c.scroller.get(); }
void setScroller(Controller& c, RecyclingScrollView* v) { c.scroller = v; }
CellView* getTemplate(const Controller& c) { return c.cellViewTemplate.get(); }
void setTemplate(Controller& c, CellView* v) { c.cellViewTemplate = v; }

} // namespace

void bindGridTypes(LuaState& state)
{
    // ReloadData takes a fraction and SetScrollPosition a distance: 1 means the end of the list to
    // the first, and one unit from the start to the second. With the grid controller as data
    // source a cell is a whole row, so NumberOfCells and the two data indices count rows, not the
    // script's values.
    LuaClass<RecyclingScrollView, ScrollRect>(state, "RecyclingScrollView",
                                              "A scroll view that shows only the cells in sight, reusing views that scroll out.")
        .method<&RecyclingScrollView::reloadData>(
            "ReloadData", "scrollPositionFactor", "Asks the data source again and scrolls to the factor (0 start, 1 end).")
        .method<&RecyclingScrollView::scrollPosition>("GetScrollPosition", "The distance scrolled from the start.")
        .method<&RecyclingScrollView::setScrollPosition>("SetScrollPosition", "position", "Scrolls to the distance from the start.")
        .readonly<&RecyclingScrollView::numberOfCells>("NumberOfCells", "The number of cells the data source gave.")
        .readonly<&RecyclingScrollView::startDataIndex>("StartDataIndex", "The first cell in sight.")
        .readonly<&RecyclingScrollView::endDataIndex>("EndDataIndex", "The last cell in sight.");
    // The container is held in a wrapper too; here the unwrapping is done by two captureless
    // lambdas given directly as template arguments.
    LuaClass<RowCellView, Behaviour>(state, "Scroller.GridSimulation.RowCellView", "One row of the grid list: its slots.")
        .property<[](const RowCellView& r) { return r.container.get(); },
                  [](RowCellView& r, SceneObject* o) { r.container = o; }>("container", "The object whose children are the slots.");
    // Registered without members of its own, so that scripts can hold a row template and assign it
    // to cellViewTemplate. Through this type they see just what Behaviour offers.
    LuaClass<CellView, Behaviour>(state, "Scroller.GridSimulation.CellView", "The row template of a grid list.");
    // Scripts hand over values with ReloadData or ReloadDataEx; the three methods that take a view
    // are the answers a scroll view asks its data source for. cellViewSize and numberOfCellsPerRow
    // are bound straight to the members with no setter function, so a write stores the number and
    // does not by itself lay out a list already shown.
    LuaClass<Controller, Behaviour>(state, "Scroller.GridSimulation.Controller",
                                    "The grid list: script values shown as rows of slots filled by a slot function.")
        .method<&Controller::ReloadData>("ReloadData", "data, func: fun(slot: SceneObject, value: any)",
                                         "Shows the table's values, filling each slot with func, from the start.")
        .method<&Controller::ReloadDataEx>("ReloadDataEx", "data, func: fun(slot: SceneObject, value: any)",
                                           "As ReloadData, updating the shown list in place.")
        .method<&Controller::JumpToDataIndex>("JumpToDataIndex", "index", "Scrolls at once to the row of the index.")
        .method<&Controller::GetNumberOfCells>("GetNumberOfCells", "view", "The number of rows (the data source's answer).")
        .method<&Controller::GetCellViewSize>("GetCellViewSize", "view, dataIndex", "The height of a row.")
        .method<&Controller::GetCellView>("GetCellView", "view, dataIndex, cellIndex", "The filled row view for a row.")
        .property<&Controller::cellViewSize>("cellViewSize", "The height of every row.")
        .property<&getScroller, &setScroller>("scroller", "The scroll view that shows the rows.")
        .property<&getTemplate, &setTemplate>("cellViewTemplate", "The row template.")
        .property<&Controller::numberOfCellsPerRow>("numberOfCellsPerRow", "Slots per row.");
}

} // namespace nacre
