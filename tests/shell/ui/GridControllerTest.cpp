/*
 * Fills a scrolling grid from Lua tables and checks the rows it shows. The Controller receives a
 * list and a slot function, splits the list into rows of several slots, and the
 * RecyclingScrollView shows copies of a template row for those in view. The slot function is
 * called with the item and value of each filled slot; the scripts collect these calls and pass
 * them to Probe.Note. A grid must have had its first frame before it is reloaded, which is why
 * set-up ends with one. Later tests cover errors raised by the slot function, also inside a
 * coroutine.
 */
#include "shell/ui/GridController.h"

#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "shell/ui/GameObjectUtil.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectNode.h"
#include "support/ShellScriptFixture.h"

using namespace nacre;
using namespace nacre::GridSimulation;

namespace {

// Creates an object with a RectNode and sets its layout in one call. With equal anchors the last
// argument is the size itself, as for the 400 x 300 list; a rect whose anchors span its parent
// takes its extent from there, so Bag passes {0, 0}.
RectNode* rect(const std::string& name, Node* parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot,
               Vector2 sizeDelta)
{
    auto* o = SceneObject::create(name, parent, std::make_unique<RectNode>());
    auto* r = o->nodeAs<RectNode>();
    r->setAnchors(anchorMin, anchorMax);
    r->setPivot(pivot);
    r->setSizeDelta(sizeDelta);
    return r;
}

// A window "Bag" with a grid "List" 400 x 300 of 100-high rows of four slots.
class GridControllerTest : public test::ShellScriptFixture {
protected:
    void SetUp() override
    {
        ShellScriptFixture::SetUp();
        Screen::setResolution(1280, 720);
        auto* canvasObject = SceneObject::create("Canvas", nullptr, std::make_unique<RectNode>());
        canvasObject->addComponent<Canvas>();
        RectNode* bag = rect("Bag", &canvasObject->node(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0});
        RectNode* list = rect("List", bag, {0, 0}, {0, 0}, {0, 0}, {400, 300});
        view = list->sceneObject()->addComponent<RecyclingScrollView>();
        view->content = rect("Content", list, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0});

        RectNode* row = rect("Row", bag, {0, 0}, {0, 0}, {0, 0}, {400, 100});
        auto* cell = row->sceneObject()->addComponent<CellView>();
        // Four slots to match the number of cells per row that the grid has when nothing sets it,
        // as the row names "Cell 0 to 3" show.
        for (int i = 0; i < 4; ++i) {
            RectNode* slot = rect("Slot" + std::to_string(i), row, {0, 0}, {0, 0}, {0, 0}, {100, 100});
            auto* rc = slot->sceneObject()->addComponent<RowCellView>();
            // The container is the object handed to the slot function as item, and the one
            // switched off in slots that have no value.
            rc->container = SceneObject::create("Item", slot, std::make_unique<RectNode>());
            cell->rowCellViews.emplace_back(rc);
        }
        // The template itself must not show; the rows that the tests see are made from it.
        row->sceneObject()->setActive(false);

        grid = list->sceneObject()->addComponent<Controller>();
        grid->scroller = view;
        grid->cellViewTemplate = cell;
        // Globals, so that LuaClient::Call can find them by name. fill(n) hands the grid the
        // values 0 to n - 1 and empties shown first, so shown holds just the calls of the latest
        // reload. slot() writes the name of the item's parent, which is the slot, next to the
        // value.
        startScripts(R"(
            function Main() end
            shown = {}
            function slot(item, value)
              table.insert(shown, item.node.parent.sceneObject.name .. '=' .. tostring(value))
            end
            function fill(n, ex)
              local t = {}
              for i = 1, n do t[i] = i - 1 end
              local grid = GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List')
              shown = {}
              if ex then grid:ReloadDataEx(t, slot) else grid:ReloadData(t, slot) end
            end
            function report() Probe.Note(table.concat(shown, ' ')) shown = {} end)");
        frames(1); // the grid's first run
    }

    // Names of the rows now in view, in the view's order. The grid names a row after the value
    // indices it spans, so this also shows which data a row holds.
    std::vector<std::string> rowNames() const
    {
        std::vector<std::string> names;
        for (ScrollCellView* v : view->activeCellViews())
            names.push_back(v->sceneObject()->name());
        return names;
    }
    // Takes an index among the rows in view, not among all rows; at() throws if there is no such
    // row. The cast relies on rows being made from the CellView template. activeSelf() reads the
    // container's own switch, whatever its parents' state.
    std::vector<bool> slotsShown(size_t row) const
    {
        std::vector<bool> out;
        auto* cell = static_cast<CellView*>(view->activeCellViews().at(row));
        for (auto& s : cell->rowCellViews)
            out.push_back(s->container->activeSelf());
        return out;
    }

    RecyclingScrollView* view = nullptr;
    Controller* grid = nullptr;
};

} // namespace

TEST_F(GridControllerTest, RowsOfFourShowEachValueThroughTheSlotFunction)
{
    LuaClient::Call("fill", 9);
    LuaClient::Call("report");
    EXPECT_EQ(joined(), "Slot0=0 Slot1=1 Slot2=2 Slot3=3 Slot0=4 Slot1=5 Slot2=6 Slot3=7 Slot0=8");
    // 9 values at 4 to a row need 3 rows, the last of them partly filled. At a height of 100 each
    // they just fit the 300 of the list, so all values are shown without scrolling.
    EXPECT_EQ(grid->GetNumberOfCells(*view), 3);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Cell 0 to 3", "Cell 4 to 7", "Cell 8 to 11"}));
    // The third row is named for its full span, 8 to 11, but only value 8 exists, so three of its
    // slots are off.
    EXPECT_EQ(slotsShown(2), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(slotsShown(1), (std::vector<bool>{true, true, true, true}));

    // In place: 2 values after 5 leave one row of two.
    notes().clear();
    // The flag selects ReloadDataEx. The second fill follows without a frame between them, and its
    // reset of shown leaves only its own two calls for the report.
    LuaClient::Call("fill", 5, true);
    LuaClient::Call("fill", 2, true);
    LuaClient::Call("report");
    EXPECT_EQ(joined(), "Slot0=0 Slot1=1");
    // The new list replaces the old one and is not added to it: 2 values, not 5 + 2.
    EXPECT_EQ(grid->_data->size(), 2u);
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Cell 0 to 3"});
    EXPECT_EQ(slotsShown(0), (std::vector<bool>{true, true, false, false}));
}

TEST_F(GridControllerTest, ValuesGoBackUnchangedAndReusedRowsAreFilledAgain)
{
    // The values are tables, and Lua compares tables by identity, so true means that the same
    // objects came back and not copies. Entry 5 lies in the second row, which is in view from the
    // start.
    lua(R"(
        local t, seen = {}, {}
        for i = 1, 100 do t[i] = {id = i} end
        local grid = GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List')
        grid:ReloadData(t, function(item, v) seen[#seen + 1] = v end)
        Probe.Note(tostring(seen[1] == t[1] and seen[5] == t[5]))
        grid_seen = seen
    )");
    EXPECT_EQ(joined(), "true");
    size_t before = view->sceneObject()->node().find("Content")->childCount();
    // Emptied in place, because the slot function holds on to this very table; assigning a new one
    // to grid_seen would leave it writing to the old.
    lua("for k in pairs(grid_seen) do grid_seen[k] = nil end");
    // Rows are 100 high, so position 1000 puts row 10 at the top, counted from 0. It starts with
    // value 10 * 4 + 1 = 41, as the ids count from 1.
    view->setScrollPosition(1000); // rows 10 to 12 come into view
    lua(R"(
        local ids = {}
        for _, v in ipairs(grid_seen) do ids[#ids + 1] = v.id end
        Probe.Note(table.concat(ids, ','))
    )");
    // The first 12 characters are exactly the four ids of the top row, commas included; what
    // follows depends on how many further rows were filled.
    EXPECT_EQ(notes().at(1).substr(0, 12), "41,42,43,44,") << notes().at(1);
    // Thirteen rows have passed by then, so making a new object for each would far exceed the one
    // extra allowed here.
    EXPECT_LE(view->sceneObject()->node().find("Content")->childCount(), before + 1) << "rows are reused";
}

TEST_F(GridControllerTest, JumpGoesToRowThousandMinusTheIndex)
{
    LuaClient::Call("fill", 100);
    lua("GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List'):JumpToDataIndex(990)");
    EXPECT_TRUE(log->containsAt(LogLevel::Info, " jump and index is 990"));
    // 1000 - 990 = 10, and row 10 of the 25 holds the values 10 * 4 = 40 to 43, which start at 0
    // in this test.
    EXPECT_EQ(view->startDataIndex(), 10);
    EXPECT_EQ(rowNames().front(), "Cell 40 to 43");
}

TEST_F(GridControllerTest, MisuseRaisesScriptErrors)
{
    LuaClient::Call("fill", 3);
    // Each misuse is wrapped in pcall, so the script goes on and can note the row count left
    // behind. The 3 values filled before make one row, which is the 1 that a refused ReloadDataEx
    // must leave in place. Zero cells per row has to raise an error too, since the row count is
    // found by dividing by it.
    lua(R"(
        local grid = GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List')
        local ok = pcall(grid.ReloadDataEx, grid, nil, slot)
        Probe.Note(tostring(ok) .. ' ' .. grid:GetNumberOfCells(grid.scroller))
        ok = pcall(grid.ReloadData, grid, nil, slot)
        Probe.Note(tostring(ok) .. ' ' .. grid:GetNumberOfCells(grid.scroller))
        Probe.Note(tostring(pcall(grid.ReloadData, grid, {1}, nil)))
        grid.numberOfCellsPerRow = 0
        Probe.Note(tostring(pcall(grid.GetNumberOfCells, grid, grid.scroller)))
    )");
    // ReloadDataEx checks first; ReloadData has cleared the list when it stops.
    EXPECT_EQ(joined(), "false 1,false 0,false,false");

    // A grid whose first run has not come yet has no list.
    auto* early = SceneObject::create("Early")->addComponent<Controller>();
    // Called from C++, the error arrives as an exception and not as a script error. No frame has
    // run since the grid was added.
    EXPECT_THROW(early->GetNumberOfCells(*view), std::runtime_error);
}

TEST_F(GridControllerTest, AGridFromAWindowTemplateFindsItsScrollerAndRowTemplate)
{
    // The asset sets the grid's fields by object references inside the window.
    const char* json = R"({
      "name": "Win", "node": {"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1]},
      "children": [
        {"name": "List", "node": {"type": "RectNode", "sizeDelta": [400, 300]},
         "components": [
           {"type": "RecyclingScrollView", "content": {"object": "Win/List/Content"}},
           {"type": "GridSimulation.Controller", "scroller": {"object": "Win/List"},
            "cellViewTemplate": {"object": "Win/Row"}, "numberOfCellsPerRow": 2, "cellViewSize": 50}],
         "children": [{"name": "Content", "node": {"type": "RectNode", "anchorMin": [0, 1], "anchorMax": [1, 1],
                                                   "pivot": [0.5, 1]}}]},
        {"name": "Row", "active": false, "node": {"type": "RectNode", "sizeDelta": [400, 50]},
         "components": [{"type": "GridSimulation.CellView",
                         "rowCellViews": [{"object": "Win/Row/A"}, {"object": "Win/Row/B"}]}],
         "children": [
           {"name": "A", "node": {"type": "RectNode"},
            "components": [{"type": "GridSimulation.RowCellView", "container": {"object": "Win/Row/A/Item"}}],
            "children": [{"name": "Item", "node": {"type": "RectNode"}}]},
           {"name": "B", "node": {"type": "RectNode"},
            "components": [{"type": "GridSimulation.RowCellView", "container": {"object": "Win/Row/B/Item"}}],
            "children": [{"name": "Item", "node": {"type": "RectNode"}}]}]}]
    })";
    std::string error;
    // The references in the text are paths that begin with the template's own root, "Win". They
    // have to lead to the objects of the new window, including the inactive row, for the reload
    // below to work.
    auto tpl = Template::parse(json, LoadContext{"grid window", "", nullptr}, &error);
    ASSERT_TRUE(tpl) << error;
    SceneObject* win = tpl->instantiate(&World::get().find("Canvas")->node(), &error);
    ASSERT_NE(win, nullptr) << error;
    // The new grid needs its first run before it can take data, just like the one in SetUp.
    frames(1);
    lua(R"(
        shown = {}
        GameObjectUtil.GetGridController(SceneObject.Find('Win'), 'List'):ReloadData({'a', 'b', 'c'}, slot)
        report()
    )");
    // With 2 cells per row the third value opens a second row and lands in slot A again. Rows of
    // 50 leave room for both in the height of 300.
    EXPECT_EQ(joined(), "A=a B=b A=c");
    auto* list = GameObjectUtil::GetChild(win, "List");
    auto* rows = list->getComponent<RecyclingScrollView>();
    ASSERT_EQ(rows->activeCellViews().size(), 2u);
    EXPECT_EQ(rows->activeCellViews()[1]->sceneObject()->name(), "Cell 2 to 3");
}

// Fault guarded: the view's refreshing flag stayed set when a slot function raised, so every
// later reload showed nothing.
TEST_F(GridControllerTest, ASlotErrorIsAScriptErrorAndTheNextReloadShowsItsValues)
{
    // The first value is accepted and the second raises, so the reload breaks off in the middle of
    // a row. The error must come out of ReloadData itself, where pcall catches it with its
    // message.
    lua(R"(
        local grid = GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List')
        local ok, err = pcall(grid.ReloadData, grid, {1, 2}, function(item, v) if v == 2 then error('bad slot') end end)
        Probe.Note(tostring(ok) .. ' ' .. tostring(err:find('bad slot', 1, true) ~= nil))
    )");
    // An ordinary reload straight afterwards must show all 5 values, with nothing left over from
    // the one that broke off.
    LuaClient::Call("fill", 5);
    LuaClient::Call("report");
    EXPECT_EQ(joined(), "false true,Slot0=0 Slot1=1 Slot2=2 Slot3=3 Slot0=4");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Cell 0 to 3", "Cell 4 to 7"}));
}

// Fault guarded: a reload from a script coroutine called the slot function on the main thread,
// which waits inside resume; a raising slot function crashed the process every time.
TEST_F(GridControllerTest, AReloadFromACoroutineWhoseSlotFunctionRaisesFailsInThatCoroutine)
{
    // After the wait the coroutine is resumed by the running frames, not by the chunk that started
    // it. It then repeats 50 failing reloads and fills a new table after each, so allocation goes
    // on between failures. The last reload has no pcall: its error must end this coroutine before
    // the final note.
    lua(R"(
        coroutine.start(function()
          local grid = GameObjectUtil.GetGridController(SceneObject.Find('Bag'), 'List')
          coroutine.wait(0.1)
          local failed = 0
          for i = 1, 50 do
            local ok = pcall(grid.ReloadData, grid, {i, 2}, function(item, v) if v == 2 then error('x') end end)
            if not ok then failed = failed + 1 end
            local t = {}
            for k = 1, 100 do t[k] = k * i end
          end
          Probe.Note('failed ' .. failed)
          grid:ReloadData({1, 2}, function(item, v) error('uncaught ' .. v) end)
          Probe.Note('not reached')
        end)
    )");
    // Covers the 0.1-second wait; the loop itself contains no wait and finishes in a single
    // resume.
    seconds(0.5);
    EXPECT_EQ(joined(), "failed 50");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "uncaught 1")) << "the coroutine's error is logged";
    // The grid and the main script thread must still work after the failures. back() is read below
    // because the note from the coroutine comes first.
    LuaClient::Call("fill", 3);
    LuaClient::Call("report");
    EXPECT_EQ(notes().back(), "Slot0=0 Slot1=1 Slot2=2");
}
