#include "ShellUiFixture.h"

#include "engine/core/Clock.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "shell/ui/ButtonBehaviourScript.h"
#include "shell/ui/ClickPositionHandler.h"
#include "shell/ui/RepeatPressEventTrigger.h"

#include <vector>

using namespace nacre;
using namespace nacre::test;

namespace {

class RepeatPressTest : public ShellUiFixture {
protected:
    void SetUp() override
    {
        ShellUiFixture::SetUp();
        player = std::make_unique<Player>(std::make_unique<SimulatedClock>(1.0 / 45.0));
        SceneObject* o = element("Plus", makeCanvas(), {0, 0});
        o->addComponent<Image>();
        trigger = o->addComponent<util::RepeatPressEventTrigger>();
        trigger->onLongPress.addListener([this] { fired.push_back(Time::frameCount()); });
        player->runFrame(); // the trigger's first run
    }
    // Frames numbered from the press (the press frame is 1), at which the trigger fired.
    std::vector<uint64_t> firedSince(uint64_t pressFrame) const
    {
        std::vector<uint64_t> out;
        for (uint64_t f : fired)
            out.push_back(f - pressFrame + 1);
        return out;
    }
    uint64_t pressCentre()
    {
        press({640, 360});
        return Time::frameCount();
    }

    util::RepeatPressEventTrigger* trigger = nullptr;
    std::vector<uint64_t> fired;
};

} // namespace

TEST_F(RepeatPressTest, FiresAfterTheDelayThenEveryFrameMoreThanTheIntervalApart)
{
    uint64_t at = pressCentre();
    player->runFrames(21); // about 0.5 s held
    EXPECT_TRUE(fired.empty());
    player->runFrames(24 + 16);
    // At 45 frames a second the held time reaches 1 s at the 45th frame (46th by rounding), and
    // five frames (0.111 s) is the first gap longer than 0.1 s.
    auto f = firedSince(at);
    ASSERT_GE(f.size(), 3u);
    EXPECT_GE(f[0], 45u);
    EXPECT_LE(f[0], 46u);
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_EQ(f[i] - f[i - 1], 5u);
}

TEST_F(RepeatPressTest, ReleaseExitAndDisableEachEndTheRepetition)
{
    // Released after 0.9 s, a new press waits a full second again.
    pressCentre();
    player->runFrames(40);
    release({640, 360});
    uint64_t again = pressCentre();
    player->runFrames(42);
    EXPECT_TRUE(fired.empty());
    player->runFrames(10);
    ASSERT_FALSE(fired.empty());
    EXPECT_GE(firedSince(again)[0], 45u);

    // Sliding off the element stops it at once, even when the pointer comes back.
    move({900, 600});
    size_t n = fired.size();
    move({640, 360});
    player->runFrames(60);
    EXPECT_EQ(fired.size(), n);

    // Disabling while pressed stops it and says so.
    release({640, 360});
    pressCentre();
    player->runFrames(50);
    n = fired.size();
    trigger->setEnabled(false);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "OnDisable"));
    EXPECT_FALSE(trigger->isPointDown);
    trigger->setEnabled(true);
    player->runFrames(60);
    EXPECT_EQ(fired.size(), n);
}

TEST_F(ShellUiFixture, ClickPositionReportsThePressOnScreenAndTheClickInTheParentsSpace)
{
    SceneObject* target = element("Target", makeCanvas(), {100, 50});
    target->addComponent<Image>();
    auto* handler = target->addComponent<ClickPositionHandler>();
    std::vector<Vector2> screen, parent;
    handler->PositionDelegate = [&](Vector2 v) { screen.push_back(v); };
    handler->PositionDelegateWorld = [&](Vector2 v) { parent.push_back(v); };
    // The pivot is at (740, 410) on the screen; the click lands 10 to the right and 5 below it.
    press({750, 405});
    release({750, 405});
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_FLOAT_EQ(screen[0].x, 750);
    EXPECT_FLOAT_EQ(screen[0].y, 405);
    ASSERT_EQ(parent.size(), 1u);
    EXPECT_NEAR(parent[0].x, 110, 1e-3);
    EXPECT_NEAR(parent[0].y, 45, 1e-3);
}

TEST_F(ShellUiFixture, ButtonPicturesFollowItsState)
{
    SceneObject* o = element("Ok", makeCanvas(), {0, 0});
    auto* image = o->addComponent<Image>();
    auto* button = o->addComponent<Button>();
    button->targetGraphic = image;
    auto* setup = o->addComponent<ButtonBehaviourScript>();
    setup->button = button;
    setup->normalSprite = sprite();
    setup->highlightedSprite = sprite();
    setup->pressedSprite = sprite();
    setup->disabledSprite = sprite();
    player->runFrame();
    EXPECT_EQ(button->transition, Transition::SpriteSwap);
    EXPECT_EQ(image->activeSprite(), setup->normalSprite);
    move({640, 360});
    EXPECT_EQ(image->activeSprite(), setup->highlightedSprite);
    press({640, 360});
    EXPECT_EQ(image->activeSprite(), setup->pressedSprite);
    release({640, 360});
    move({10, 10}); // still selected after the click: the normal picture
    EXPECT_TRUE(button->hasSelection());
    EXPECT_EQ(image->activeSprite(), setup->normalSprite);
    button->setInteractable(false);
    player->runFrame();
    EXPECT_EQ(image->activeSprite(), setup->disabledSprite);
}

TEST_F(ShellUiFixture, ButtonPicturesWithoutAButtonImageLeaveTheButtonAlone)
{
    SceneObject* o = element("Ok", makeCanvas(), {0, 0});
    auto* button = o->addComponent<Button>();
    auto* setup = o->addComponent<ButtonBehaviourScript>();
    setup->button = button;
    setup->normalSprite = sprite();
    player->runFrame();
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "the button has no image"));
    EXPECT_EQ(button->transition, Transition::ColorTint);
}
