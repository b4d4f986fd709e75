// Input from scripts, fed by the input replay as a platform would feed it: state per frame,
// edges that last one frame, touches through their phases, and bad key names as script errors.
#include "LuaTestState.h"

#include "engine/core/Input.h"
#include "engine/lua/EngineBindings.h"
#include "engine/platform/InputReplay.h"

using namespace nacre;

// Input and the player's hooks are static, so the fixture resets input on both sides of a test and
// takes its hook out again.
class InputBindingsTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        Input::reset();
        bindEngineTypes(*state);
    }
    void TearDown() override
    {
        // The hook's lambda holds this, so it must be gone before the fixture is destroyed.
        Player::removeHook(m_hook);
        Input::reset();
        LuaTestState::TearDown();
    }
    // Parses the script and plays it in the Poll phase of the following frames. A failed ASSERT
    // leaves only this helper: the test goes on, with no hook installed.
    void replay(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(m_replay.parse(script, "in.txt", &error)) << error;
        m_hook = Player::addHook(FramePhase::Poll, [this] { m_replay.update(); });
    }
    InputReplay m_replay;
    // Stays 0 in a test that does not call replay, and TearDown passes it on all the same.
    int m_hook = 0;
};

TEST_F(InputBindingsTest, ScriptsReadKeysMouseTouchesTextAndTiltAsTheyChangeFrameByFrame)
{
    // Each line starts with its time. Those at 0 arrive in the first frame, those at 0.01 in the
    // second and those at 0.03 in the third. A plain key line presses and releases by itself,
    // while keydown holds until keyup.
    replay(R"(0 key Space
              0 keydown LeftShift
              0 press 10 20 right
              0 touch down 3 100 200
              0 text hé
              0 acceleration 0.5 -0.5 0
              0.01 touch move 3 110 190
              0.01 release 10 20 right
              0.03 keyup LeftShift
              0.03 back
              0.03 touch up 3 110 190)");
    frames(1);
    EXPECT_TRUE(eval<bool>("Input.GetKeyDown(KeyCode.Space) and Input.GetKey('Space') and Input.GetKey(KeyCode.LeftShift)"));
    EXPECT_TRUE(eval<bool>("Input.GetMouseButtonDown(1) and Input.GetMouseButton(1) and not Input.GetMouseButton(2)"));
    EXPECT_EQ(eval<int>("Input.touchCount"), 1);
    EXPECT_TRUE(eval<bool>("Input.GetTouch(0).phase == TouchPhase.Began and Input.GetTouch(0).fingerId == 3"));
    // touches is a Lua table counted from 1, while GetTouch counts from 0; both mean the same
    // finger here.
    EXPECT_EQ(eval<float>("Input.touches[1].position.y"), 200);
    // The touch line comes after the right button's press at 10, 20, so the pointer ends at the
    // finger's x of 100.
    EXPECT_TRUE(eval<bool>("Input.GetMouseButton(0) and Input.mousePosition.x == 100")) << "the finger is the mouse";
    EXPECT_EQ(eval<std::string>("Input.inputString"), "hé");
    EXPECT_EQ(eval<float>("Input.acceleration.x"), 0.5f);
    EXPECT_TRUE(eval<bool>("Input.anyKeyDown"));

    frames(1); // a key press lasts into the next frame, then lets go
    EXPECT_TRUE(eval<bool>("Input.GetKeyUp(KeyCode.Space) and not Input.GetKey(KeyCode.Space)"));
    EXPECT_TRUE(eval<bool>("Input.GetKey(KeyCode.LeftShift) and not Input.GetKeyDown(KeyCode.LeftShift)"));
    EXPECT_TRUE(eval<bool>("Input.GetMouseButtonUp(1)"));
    // The finger went from x 100 to 110, hence a delta of 10.
    EXPECT_TRUE(eval<bool>("Input.GetTouch(0).phase == TouchPhase.Moved and Input.GetTouch(0).deltaPosition.x == 10"));
    EXPECT_EQ(eval<std::string>("Input.inputString"), "");

    frames(1);
    EXPECT_TRUE(eval<bool>("Input.GetKeyDown(KeyCode.Back) and Input.GetKeyUp(KeyCode.LeftShift)"));
    // An ended touch can still be read for one frame, together with the release of the mouse
    // button it stood for; the next frame counts no touches.
    EXPECT_TRUE(eval<bool>("Input.GetTouch(0).phase == TouchPhase.Ended and Input.GetMouseButtonUp(0)"));
    frames(1);
    EXPECT_EQ(eval<int>("Input.touchCount"), 0);
    EXPECT_TRUE(eval<bool>("Input.GetKeyUp(KeyCode.Back) and not Input.anyKey"));
    EXPECT_TRUE(m_replay.finished());
}

TEST_F(InputBindingsTest, AKeyOrTouchThatDoesNotExistIsAScriptErrorNamingIt)
{
    // The code is run as a script, and error need only occur somewhere in the message, which
    // leaves room for the script position.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"local k = KeyCode.Spcae", "KeyCode.Spcae: no such key code"},
        {"Input.GetKey('Spcae')", "Input.GetKey: no key code named 'Spcae'"},
        {"Input.GetKeyDown(9999)", "Input.GetKeyDown: no key code 9999"},
        {"Input.GetKeyUp(0)", "Input.GetKeyUp: no key code 0"},
        {"Input.GetTouch(0)", "Input.GetTouch: no touch 0 (touchCount is 0)"},
        {"Input.GetKey()", "Input.GetKey"},
    };
    for (const Case& c : cases) {
        std::string error = errorOf(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " gave: " << error;
    }
    EXPECT_FALSE(eval<bool>("Input.GetMouseButton(7)")) << "a button that does not exist is never pressed";
    // Scripts see key codes as the numbers of the C++ enumeration.
    EXPECT_EQ(eval<int>("KeyCode.Back"), int(KeyCode::Back));
}
