/*
 * Feeds pointer, key and text events to real controls on a canvas and checks their state, their
 * look and the events they raise. Input goes into the shared EventSystem queue and takes effect in
 * process(); the fixture's pointer helpers do both steps, while the key and text tests queue
 * several events and process them together, in order. A full-screen background made before the
 * controls lies under them, so a press beside a control lands there and takes the selection away.
 * Effects that run over time, such as tints and canvas group checks, need frames() as well.
 */
#include "UiFixture.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

#include <cmath>
#include <stdexcept>

using namespace nacre;
using namespace nacre::test;

namespace {

// Global because the registry creates Closer objects from a template, so a test has no chance to
// hand them a list of its own; SetUp empties it for each test.
std::vector<std::string> g_calls;

// Takes the message a persistent call sends.
class Closer : public Behaviour {
public:
    void close(const std::string& arg) { g_calls.push_back("close " + arg); }
};

SpritePtr sprite(const char* name)
{
    auto s = Sprite::create(std::make_shared<Texture2D>(4, 4), Rect(0, 0, 4, 4));
    s->setName(name);
    return s;
}

class ControlsTest : public UiFixture {
protected:
    Canvas* canvas = nullptr;
    Image* background = nullptr;
    EventSystem& es = EventSystem::get();
    void SetUp() override
    {
        UiFixture::SetUp();
        g_calls.clear();
        ComponentRegistry::add<Closer>("TestCloser").message("Close", &Closer::close);
        canvas = makeCanvas();
        background = box("Background", canvas->rectNode(), 0, 0, 1280, 720)->sceneObject()->addComponent<Image>();
    }
    // The Image goes on before T: it gives the pointer something to hit, and the tint test expects
    // a Button to have picked it up as its target graphic.
    template <class T>
    T* control(const std::string& name, float x, float y, float w, float h)
    {
        RectNode* r = box(name, canvas->rectNode(), x, y, w, h);
        r->sceneObject()->addComponent<Image>();
        return r->sceneObject()->addComponent<T>();
    }
    void move(Vector2 p)
    {
        es.pointerMove(p);
        es.process();
    }
    void down(Vector2 p)
    {
        es.pointerDown(p);
        es.process();
    }
    void up(Vector2 p)
    {
        es.pointerUp(p);
        es.process();
    }
    void click(Vector2 p)
    {
        down(p);
        up(p);
    }
};

TEST_F(ControlsTest, SpriteSwapFollowsThePointerAndSelection)
{
    auto* button = control<Button>("Button", 100, 100, 100, 50);
    Image* img = button->image();
    img->setSprite(sprite("normal"));
    button->transition = Transition::SpriteSwap;
    // The order is highlighted, pressed, selected, disabled. The null third entry makes a selected
    // button fall back to the Image's own sprite, "normal".
    button->spriteState = {sprite("highlighted"), sprite("pressed"), nullptr, sprite("disabled")};
    button->refreshState();
    auto shown = [&] { return img->activeSprite()->name(); };

    EXPECT_EQ(shown(), "normal");
    move({150, 120});
    EXPECT_EQ(button->currentState(), SelectionState::Highlighted);
    EXPECT_EQ(shown(), "highlighted");
    down({150, 120});
    EXPECT_EQ(shown(), "pressed");
    move({500, 500}); // still held, outside: selected, which has no sprite of its own
    EXPECT_EQ(button->currentState(), SelectionState::Selected);
    EXPECT_EQ(shown(), "normal");
    move({150, 120});
    EXPECT_EQ(shown(), "pressed");
    // Released over the button, the state is Selected and not Highlighted: selection wins over
    // hover, which shows again once the selection is gone.
    up({150, 120});
    EXPECT_EQ(button->currentState(), SelectionState::Selected);
    EXPECT_EQ(shown(), "normal");

    click({600, 600}); // a press elsewhere takes the selection away
    EXPECT_EQ(button->currentState(), SelectionState::Normal);
    move({150, 120});
    EXPECT_EQ(shown(), "highlighted");
    button->setInteractable(false);
    EXPECT_EQ(shown(), "disabled");
    // The pointer has not moved meanwhile, so the button goes back to Highlighted and not to
    // Normal.
    button->setInteractable(true);
    EXPECT_EQ(shown(), "highlighted");

    // A canvas group above that forbids input disables it on the next frame.
    auto* group = canvas->sceneObject()->addComponent<CanvasGroup>();
    group->interactable = false;
    frames(1);
    EXPECT_EQ(button->currentState(), SelectionState::Disabled);
    EXPECT_EQ(shown(), "disabled");
}

TEST_F(ControlsTest, ColourTintFadesToTheStateColour)
{
    auto* button = control<Button>("Button", 100, 100, 100, 50);
    Graphic* g = button->targetGraphic.get();
    ASSERT_EQ(g, button->image());
    button->colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    // 0.1 s is six frames: after 3 the tint lies between 1 and 0.5, and 10 more are enough to
    // finish the fade.
    button->colors.fadeDuration = 0.1f;
    down({150, 120});
    EXPECT_FLOAT_EQ(g->tint().r, 1); // the fade has not run yet
    frames(3);
    EXPECT_GT(g->tint().r, 0.5f);
    EXPECT_LT(g->tint().r, 1);
    frames(10);
    EXPECT_FLOAT_EQ(g->tint().r, 0.5f);
    EXPECT_FLOAT_EQ(g->color().r, 1); // the template colour is untouched
}

TEST_F(ControlsTest, ButtonRunsPersistentCallsAndRunTimeListeners)
{
    std::string error;
    // Targets are written as paths from the template's root, Window. Both calls aim at Panel:
    // Close receives "now", and SetActive gets the string "false", which switches Panel off.
    auto t = Template::parse(R"({"name": "Window", "node": {"type": "RectNode"}, "children": [
        {"name": "Panel", "node": {"type": "RectNode"}, "components": [{"type": "TestCloser"}]},
        {"name": "Ok", "node": {"type": "RectNode", "sizeDelta": [100, 40]}, "components": [
            {"type": "Image"},
            {"type": "Button", "onClick": [{"target": {"object": "Window/Panel"}, "method": "Close", "argument": "now"},
                                            {"target": {"object": "Window/Panel"}, "method": "SetActive", "argument": "false"}]}]}]})",
                             LoadContext{"window.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    SceneObject* window = t->instantiate(canvas->rectNode());
    ASSERT_TRUE(window);
    auto* ok = window->node().find("Ok")->sceneObject()->getComponent<Button>();
    SceneObject* panel = window->node().find("Panel")->sceneObject();
    ASSERT_EQ(ok->onClick.persistentCalls().size(), 2u);

    // The number returned is kept to remove this one listener later. The throwing listener sits
    // between the two others so that the third shows the run goes on after an error.
    int first = ok->onClick.addListener([] { g_calls.push_back("first"); });
    ok->onClick.addListener([] { throw std::runtime_error("script error"); });
    ok->onClick.addListener([] { g_calls.push_back("third"); });
    // Ok is centred on the window, which is centred on the screen.
    click({640, 360});
    // Persistent calls run before run-time listeners, which follow in the order they were added.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"close now", "first", "third"}));
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to run a listener of onClick of 'Canvas/Window/Ok': script error"));

    g_calls.clear();
    EXPECT_TRUE(ok->onClick.removeListener(first));
    // This clears run-time listeners; the persistent calls from the template stay, as the invoke()
    // below shows.
    ok->onClick.removeAllListeners();
    EXPECT_EQ(ok->onClick.listenerCount(), 0u);
    ok->setInteractable(false);
    click({640, 360});
    EXPECT_TRUE(g_calls.empty());
    ok->onClick.invoke(); // invoking directly runs it whatever the state, as a simulated click does
    // Panel has been inactive since the first click, and Close still reaches it: a persistent call
    // does not need an active target.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"close now"}));

    // A copy carries the template's calls, pointing into the copy; run-time listeners stay behind.
    ok->onClick.addListener([] { g_calls.push_back("original only"); });
    SceneObject* copy = instantiate(*window, canvas->rectNode());
    auto* copyOk = copy->node().find("Ok")->sceneObject()->getComponent<Button>();
    EXPECT_EQ(copyOk->onClick.listenerCount(), 0u);
    EXPECT_EQ(copyOk->onClick.persistentCalls()[0].target.get(), copy->node().find("Panel")->sceneObject());
}

TEST_F(ControlsTest, ToggleFlipsOnClickAndShowsItsMark)
{
    auto* toggle = control<Toggle>("Toggle", 100, 100, 40, 40);
    Image* mark = box("Mark", toggle->sceneObject()->nodeAs<RectNode>(), 5, 5, 30, 30)->sceneObject()->addComponent<Image>();
    toggle->graphic = mark;
    std::vector<bool> seen;
    toggle->onValueChanged.addListener([&](bool on) { seen.push_back(on); });

    // The toggle starts on, so the first click turns it off. The point also lies on Mark, a plain
    // image that is hit first, so the press passes up to the toggle.
    click({120, 120});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(mark->enabled());
    click({120, 120}); // the mark is off, so the press lands on the toggle's own image
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(mark->enabled());
    // Already on, so setIsOn raises nothing; the silent setter does change the value but tells no
    // listener. That leaves just the two clicks in seen.
    toggle->setIsOn(true);
    toggle->setIsOnWithoutNotify(false);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(ControlsTest, SliderClampsRoundsAndFollowsThePointer)
{
    auto* slider = control<Slider>("Slider", 100, 100, 200, 20);
    RectNode* area = rectObject("FillArea", slider->sceneObject()->nodeAs<RectNode>(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    RectNode* fill = rectObject("Fill", area, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    slider->fillRect = fill;
    slider->setMaxValue(10);
    std::vector<float> seen;
    slider->onValueChanged.addListener([&](float v) { seen.push_back(v); });

    struct Case {
        float in;
        bool whole;
        float out;
    };
    // NaN compares false with everything, so a plain range check would let it through; here it
    // becomes 0. It follows -1, which already gave 0, so it raises no event, and seen holds five
    // values for six cases.
    for (auto c : {Case{2.5f, false, 2.5f}, Case{11, false, 10}, Case{-1, false, 0}, Case{NAN, false, 0},
                   Case{3.6f, true, 4}, Case{3.4f, true, 3}}) {
        slider->setWholeNumbers(c.whole);
        slider->setValue(c.in);
        EXPECT_FLOAT_EQ(slider->value(), c.out) << c.in;
    }
    slider->setValue(3); // unchanged: no event
    EXPECT_EQ(seen, (std::vector<float>{2.5f, 10, 0, 4, 3}));
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.3f);

    slider->setWholeNumbers(false);
    // The track runs from x = 100 to 300: (150 - 100) / 200 = 0.25, and a quarter of 10 is 2.5.
    // Likewise 250 gives 7.5, while 900 lies past the end and is held at 10.
    down({150, 110}); // a quarter along the track
    EXPECT_FLOAT_EQ(slider->value(), 2.5f);
    move({250, 110}); // drags at once, no threshold
    EXPECT_FLOAT_EQ(slider->value(), 7.5f);
    move({900, 110});
    EXPECT_FLOAT_EQ(slider->value(), 10);
    up({900, 110});

    // Mirrored, a value of 2 out of 10 fills the last fifth of the track, from 1 - 0.2 = 0.8 to 1.
    slider->direction = SliderDirection::RightToLeft;
    slider->setValue(2);
    EXPECT_FLOAT_EQ(fill->anchorMin().x, 0.8f);
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 1);
}

TEST_F(ControlsTest, InputFieldTakesTypedTextAndEndsItsEdit)
{
    auto* field = control<InputField>("Field", 100, 100, 300, 40);
    Text* label = box("Text", field->sceneObject()->nodeAs<RectNode>(), 0, 0, 300, 40)->sceneObject()->addComponent<Text>();
    // Kept out of raycasts, as is the hint, so a press lands on the field's own Image.
    label->setRaycastTarget(false);
    Text* hint = box("Hint", field->sceneObject()->nodeAs<RectNode>(), 0, 0, 300, 40)->sceneObject()->addComponent<Text>();
    hint->setRaycastTarget(false);
    field->textComponent = label;
    field->placeholder = hint;
    field->setCharacterLimit(6);
    std::vector<std::string> changes, ends;
    field->onValueChanged.addListener([&](const std::string& s) { changes.push_back(s); });
    field->onEndEdit.addListener([&](const std::string& s) { ends.push_back(s); });

    es.textInput("ignored"); // not selected yet
    es.process();
    EXPECT_EQ(field->text(), "");
    click({150, 120});
    EXPECT_TRUE(field->isFocused());
    // Backspace removes 版 whole, though it takes three bytes in UTF-8. That leaves "ab" and room
    // for four more characters, so "cdefgh" is cut to "cdef".
    es.textInput("ab版");
    es.key(KeyCode::Backspace);
    es.textInput("cdefgh"); // stops at the limit
    es.process();
    EXPECT_EQ(field->text(), "abcdef");
    EXPECT_EQ(label->text(), "abcdef");
    EXPECT_FALSE(hint->enabled());
    es.key(KeyCode::Return);
    es.process();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"abcdef"}));
    EXPECT_EQ(changes.front(), "ab版");

    // Escape puts back the text the edit began with; pressing elsewhere also ends an edit.
    click({150, 120});
    es.key(KeyCode::Backspace);
    es.key(KeyCode::Escape);
    es.process();
    EXPECT_EQ(field->text(), "abcdef");
    click({150, 120});
    // Home puts the caret before "a", so Delete takes that letter and leaves "bcdef" for the end
    // of the edit to report.
    es.key(KeyCode::Home);
    es.key(KeyCode::Delete);
    es.process();
    click({700, 700});
    EXPECT_EQ(ends.back(), "bcdef");
    EXPECT_EQ(es.selectedObject(), nullptr);

    field->setText("");
    EXPECT_TRUE(hint->enabled());
}

// Chinese input methods compose pinyin before the choice: shown at the caret, not yet text.
TEST_F(ControlsTest, InputFieldShowsAnInputMethodsCompositionAtTheCaretWithoutTakingIt)
{
    auto* field = control<InputField>("Field", 100, 100, 300, 40);
    Text* label = box("Text", field->sceneObject()->nodeAs<RectNode>(), 0, 0, 300, 40)->sceneObject()->addComponent<Text>();
    label->setRaycastTarget(false);
    field->textComponent = label;
    field->setText("ab");
    std::vector<std::string> changes;
    field->onValueChanged.addListener([&](const std::string& v) { changes.push_back(v); });
    EXPECT_FALSE(es.textInputArea());
    click({150, 120});
    ASSERT_TRUE(es.textInputArea()) << "an edit tells the platform where the input method goes";
    EXPECT_EQ(es.textInputArea()->x, 100);
    // Puts the caret between a and b. Each composition replaces the one before it, so the label
    // shows "nih" there and not "ninih".
    es.key(KeyCode::LeftArrow);
    es.composition("ni");
    es.composition("nih");
    es.process();
    EXPECT_EQ(label->text(), "anihb");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_TRUE(changes.empty());
    // The chosen text takes the composition's place and is the first thing in this edit to reach
    // text() and onValueChanged.
    es.textInput("你");
    es.process();
    EXPECT_EQ(field->text(), "a你b");
    EXPECT_EQ(field->composition(), "");
    EXPECT_EQ(changes, (std::vector<std::string>{"a你b"}));
    es.composition("hao");
    es.key(KeyCode::Return); // ends the edit; the unchosen composition goes
    es.process();
    EXPECT_EQ(label->text(), "a你b");
    EXPECT_FALSE(es.textInputArea());
}

TEST_F(ControlsTest, InputFieldContentTypesFilterCharacters)
{
    auto* field = control<InputField>("Field", 100, 100, 300, 40);
    struct Case {
        ContentType type;
        const char* typed;
        const char* kept;
    };
    // Unwanted characters are dropped one by one while the rest of the input is kept. In these
    // cases IntegerNumber keeps a minus at the front but not a later one, DecimalNumber one point,
    // EmailAddress one @ and Pin just the digits; Alphanumeric drops the underscore and 版, and
    // Standard the line break.
    const Case cases[] = {
        {ContentType::IntegerNumber, "-12-3a4", "-1234"},
        {ContentType::DecimalNumber, "1.2.3-", "1.23"},
        {ContentType::Pin, "-12x3", "123"},
        {ContentType::Alphanumeric, "a b_1版", "ab1"},
        {ContentType::EmailAddress, "me@x@y.z", "me@xy.z"},
        {ContentType::Standard, "a\nb", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->contentType = c.type;
        field->setText("");
        click({150, 120});
        es.textInput(c.typed);
        es.process();
        EXPECT_EQ(field->text(), c.kept);
        // Ends the edit, so the next case changes contentType and clears the text with no edit
        // open.
        click({700, 700});
    }
    field->contentType = ContentType::Password;
    Text* label = box("Text", field->sceneObject()->nodeAs<RectNode>(), 0, 0, 10, 10)->sceneObject()->addComponent<Text>();
    field->textComponent = label;
    field->setText("secret");
    EXPECT_EQ(label->text(), "******");
}

} // namespace
