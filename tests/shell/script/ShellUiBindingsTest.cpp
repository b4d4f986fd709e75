/*
 * Drives the drag and long-press components from Lua and checks the effect in C++. The C++ side
 * builds the elements and starts the scripts; Lua then finds them by name, sets fields and
 * installs callbacks. Simulated pointer input or elapsed time sets off those callbacks, which
 * write to a journal that the test compares as one comma-separated string.
 */
#include "../ui/ShellUiFixture.h"

#include "engine/ui/Image.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"

using namespace nacre;
using namespace nacre::test;

TEST_F(ScriptedUiFixture, DragDelegatesTakePlainFunctionsAndDelegateObjectsAlike)
{
    SceneObject* piece = element("Piece", makeCanvas(), {0, 0});
    piece->addComponent<Image>();
    auto* drag = piece->addComponent<UGUIForDrag>();
    auto* item = element("Item", piece, {300, 0})->addComponent<UIItemDrag>();
    startScripts();
    run(R"(
        local d = SceneObject.Find("Piece"):GetComponent("UGUIForDrag")
        d.needAgent = false
        d.matching = "gem"
        d.DragChangeDelegate = function(v) note("step") end
        d.EndDragDelegate = UGUIForDrag.Vector2Delegate(function(v) note("end:" .. v.x) end)
        assert(type(d.EndDragDelegate) == "function")
        local i = SceneObject.Find("Item"):GetComponent("UIItemDrag")
        i.EndDragDelegate = UIItemDrag.Vector2Delegate(function(v) end)
        i.drag = false
        assert(i.matching == nil))");
    // These reads go through the C++ pointers taken before the scripts ran, so they show that Lua
    // changed the components themselves.
    EXPECT_FALSE(drag->needAgent);
    EXPECT_EQ(drag->matching, "gem");
    EXPECT_FALSE(item->drag);
    EXPECT_TRUE(item->EndDragDelegate);
    press({640, 360});
    move({660, 360});
    release({660, 360});
    EXPECT_EQ(journal(), "step,end:660");
    // Scripts may run an event step themselves with an event of their own.
    run(R"(
        local e = PointerEvent.New()
        e.position = Vector2.New(700, 360)
        SceneObject.Find("Piece"):GetComponent("UGUIForDrag"):OnEndDrag(e))");
    // Reading the journal also empties it, so the earlier "step,end:660" is gone. The 700 comes
    // from the script's own event, not from the last pointer position.
    EXPECT_EQ(journal(), "end:700");
}

TEST_F(ScriptedUiFixture, LongPressTriggerIsInTheUtilModule)
{
    auto* trigger = element("Plus", makeCanvas(), {0, 0})->addComponent<util::RepeatPressEventTrigger>();
    startScripts();
    run(R"(
        local t = SceneObject.Find("Plus"):GetComponent("RepeatPressEventTrigger")
        assert(util.RepeatPressEventTrigger and t.interval > 0.09 and t.interval < 0.11 and t.delay == 1)
        t.delay = 0.5
        t.onLongPress:AddListener(function() note("fired") end)
        t:OnPointerDown())");
    EXPECT_FLOAT_EQ(trigger->delay, 0.5f);
    EXPECT_TRUE(trigger->isPointDown);
    // 0.55 s is past the shortened delay of 0.5 but short of another interval of about 0.1, so
    // exactly one "fired" is due. With the default delay of 1 there would be none.
    seconds(0.55);
    EXPECT_EQ(journal(), "fired");
}
