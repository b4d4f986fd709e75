// The SDL platform on SDL's "dummy" video driver (no display needed): events pushed into SDL's
// queue come out as input state, UI events and application notifications in the same frame.
#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Time.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFixture.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

using namespace nacre;
using namespace nacre::test;

namespace {

// Feeds hand-built SDL events through the real SDL queue and checks what the engine makes of them.
// The helpers only queue an event; nothing reaches Input, the UI or Application until pollEvents()
// runs, which the Poll hook does within a frame. A test therefore pushes first, then calls
// frames(), then looks at the state. The flood test calls pollEvents() itself to measure one poll
// at a time.
class SdlPlatformTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // SDL picks its video driver when video is initialised, so this must be set before the
        // platform opens.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        platform = SdlPlatform::open({640, 360, "test"}, &error);
        ASSERT_TRUE(platform) << error;
        hook = Player::addHook(FramePhase::Poll, [this] { platform->pollEvents(); });
    }
    void TearDown() override
    {
        // The hook calls through the platform pointer, so it has to go before the platform does.
        Player::removeHook(hook);
        platform.reset();
        unsetenv("SDL_VIDEODRIVER");
        // Input and application state is global: a key still held or a quit request would
        // otherwise carry over into the next test.
        Input::reset();
        Application::reset();
        UiFixture::TearDown();
    }
    static void push(SDL_Event e)
    {
        e.common.timestamp = SDL_GetTicks();
        // SDL_PushEvent copies the event and returns 1 when it was queued, 0 when a filter dropped
        // it. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    static void mouse(Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        // SDL_Event is a union, so motion and button events must fill their own members.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        push(e);
    }
    static void key(SDL_Keycode k, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
    static void window(SDL_WindowEventID id)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        push(e);
    }
    std::unique_ptr<SdlPlatform> platform;
    int hook = 0;
};

TEST_F(SdlPlatformTest, AClickReachesTheButtonInTheFrameItWasPolledAndTheInputStateSeesIt)
{
    EXPECT_EQ(Screen::width(), 640);
    EXPECT_EQ(Screen::height(), 360);
    Canvas* canvas = makeCanvas();
    RectNode* r = box("B", canvas->rectNode(), 100, 200, 80, 40); // rows 120..159 from the top
    r->sceneObject()->addComponent<Image>();
    int clicks = 0, frame = -1;
    r->sceneObject()->addComponent<Button>()->onClick.addListener([&] {
        ++clicks;
        frame = int(Time::frameCount());
    });
    frames(1);
    mouse(SDL_MOUSEMOTION, 120, 140);
    mouse(SDL_MOUSEBUTTONDOWN, 120, 140);
    frames(1);
    // SDL counts rows from the top: 360 - 1 - 140 = 219.
    EXPECT_EQ(Input::mousePosition(), (Vector2{120, 219})) << "y counts from the bottom";
    EXPECT_TRUE(Input::getMouseButtonDown(0));
    EXPECT_TRUE(Input::getMouseButton(0));
    mouse(SDL_MOUSEBUTTONUP, 120, 140);
    // Taken before the frame runs, so the frame about to poll the release is one further on.
    int64_t polled = Time::frameCount() + 1;
    frames(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(frame, polled) << "the click ran in the frame its event was polled";
    EXPECT_TRUE(Input::getMouseButtonUp(0));
    frames(1);
    EXPECT_FALSE(Input::getMouseButtonUp(0)) << "up lasts one frame";
}

TEST_F(SdlPlatformTest, KeysTextFingersAndWindowEventsBecomeTheEnginesEvents)
{
    key(SDLK_a, true);
    key(SDLK_ESCAPE, true);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a");
    push(text);
    frames(1);
    EXPECT_TRUE(Input::getKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::getKey(KeyCode::Escape));
    EXPECT_TRUE(Input::getKeyDown(KeyCode::Back)) << "the desktop's Escape is the back key";
    EXPECT_EQ(Input::inputString(), "a");
    // Only A is released; Escape stays down until TearDown resets the input.
    key(SDLK_a, false);
    frames(1);
    EXPECT_TRUE(Input::getKeyUp(KeyCode::A));
    EXPECT_FALSE(Input::getKey(KeyCode::A));
    EXPECT_EQ(Input::inputString(), "");

    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 77;
    // SDL gives finger positions as fractions of the window, from the top left: 0.5 * 640 = 320
    // across, and 0.25 * 360 = 90 down, which is 270 from the bottom.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    push(finger);
    frames(1);
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::touch(0)->phase, TouchPhase::Began);
    EXPECT_EQ(Input::touch(0)->fingerId, 0) << "fingers get small ids";
    EXPECT_EQ(Input::touch(0)->position, (Vector2{320, 270}));
    EXPECT_TRUE(Input::getMouseButtonDown(0)) << "the first finger is the mouse too";
    // The same struct is reused, so the release carries finger id 77 and ends the touch begun
    // above.
    finger.type = SDL_FINGERUP;
    push(finger);
    frames(1);
    EXPECT_EQ(Input::touch(0)->phase, TouchPhase::Ended);
    // An ended touch stays listed for the one frame that reports it.
    frames(1);
    EXPECT_EQ(Input::touchCount(), 0);

    window(SDL_WINDOWEVENT_FOCUS_LOST);
    window(SDL_WINDOWEVENT_MINIMIZED);
    frames(1);
    EXPECT_FALSE(Application::isFocused());
    EXPECT_TRUE(Application::isPaused());
    window(SDL_WINDOWEVENT_RESTORED);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    frames(1);
    EXPECT_TRUE(Application::isFocused());
    EXPECT_FALSE(Application::isPaused());
    // No event is pushed by hand here: the resize goes through SDL, and Screen must follow by the
    // next frame.
    SDL_SetWindowSize(platform->window(), 800, 500);
    frames(1);
    EXPECT_EQ(Screen::width(), 800);
    EXPECT_EQ(Screen::height(), 500);
    window(SDL_WINDOWEVENT_CLOSE);
    frames(1);
    EXPECT_TRUE(Application::isQuitRequested());
}

TEST_F(SdlPlatformTest, TheInputMethodOpensOnlyWhileAFieldIsEditedAndComposesIntoIt)
{
    Canvas* canvas = makeCanvas();
    RectNode* r = box("Field", canvas->rectNode(), 100, 200, 200, 40);
    r->sceneObject()->addComponent<Image>();
    auto* field = r->sceneObject()->addComponent<InputField>();
    Text* label = box("Text", r, 0, 0, 200, 40)->sceneObject()->addComponent<Text>();
    // The label covers the whole field, so it must let the press through to the field below.
    label->setRaycastTarget(false);
    field->textComponent = label;
    frames(1);
    EXPECT_FALSE(SDL_IsTextInputActive());
    // No motion comes first; the button event's own position has to land on the field, which spans
    // rows 120 to 159.
    mouse(SDL_MOUSEBUTTONDOWN, 150, 140);
    mouse(SDL_MOUSEBUTTONUP, 150, 140);
    frames(2);
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    std::strcpy(edit.edit.text, "zhong");
    push(edit);
    frames(1);
    // Text still being composed shows in the label but is not part of the field's value.
    EXPECT_EQ(label->text(), "zhong");
    EXPECT_EQ(field->text(), "");
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "中");
    push(text);
    // Queued after the committed text, so the character is in the field before Return ends the
    // editing. It replaces the composition: the value is the one character, without zhong.
    key(SDLK_RETURN, true);
    frames(2);
    EXPECT_EQ(field->text(), "中");
    EXPECT_FALSE(SDL_IsTextInputActive());
}

// A flood: each frame handles a bounded number of events and folds mouse motion into one move;
// nothing is lost of the presses, they are only spread over frames.
TEST_F(SdlPlatformTest, AFloodOfEventsIsSpreadOverFramesAtABoundedCostEach)
{
    for (int i = 0; i < 20000; ++i)
        mouse(SDL_MOUSEMOTION, i % 600, 100);
    // Runs in fours: c down, b down, c up, b up, so each event is a real change of key state.
    for (int i = 0; i < 600; ++i)
        key(i % 2 ? SDLK_b : SDLK_c, i % 4 < 2);
    int frame = 0;
    size_t most = 0;
    // With a null buffer SDL_PeepEvents just counts what is waiting. The limit of 100 keeps a
    // queue that never drains from hanging the test.
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 && frame < 100) {
        // Emptied before each poll so that queued() counts what this poll alone added.
        EventSystem::get().reset();
        platform->pollEvents();
        most = std::max(most, EventSystem::get().queued());
        ++frame;
    }
    // The extra one leaves room for the folded mouse move.
    EXPECT_LE(most, size_t(SdlPlatform::kMaxEventsPerFrame) + 1);
    EXPECT_GE(frame, 3) << "600 presses need three frames of 256";
    // Counted one by one, all 20600 events would take 81 frames at 256 each, so staying under 10
    // shows that motion does not use up the limit.
    EXPECT_LT(frame, 10);
}

} // namespace
