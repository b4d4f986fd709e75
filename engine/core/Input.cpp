/*
 * Keeps one process-wide record of keys, mouse, touches and typed text, which the feeding calls
 * change and the queries read. A change of a held key or button also sets an edge flag, while
 * scroll, text and finger movement add up over the frame. newFrame clears those per-frame parts
 * and keeps what is still held, so it has to run before a frame's events are fed, not between
 * feeding and reading. The record has no lock, so feeding and reading belong on one thread.
 */
#include "engine/core/Input.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace nacre {

namespace {

constexpr const char* kKeyNames[] = {
    "None",
    "Backspace", "Tab", "Return", "Escape", "Space", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "LeftArrow", "RightArrow", "UpArrow", "DownArrow",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "Minus", "Equals", "LeftBracket", "RightBracket", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backslash",
    "BackQuote",
    "KeypadEnter",
    "Back", "Menu",
};
// Catches a missing or extra name but not two swapped ones: a new key must take the same place in
// the enum and in this table.
static_assert(std::size(kKeyNames) == size_t(KeyCode::Count), "a name for every key code");

constexpr size_t kKeys = size_t(KeyCode::Count);

struct State {
    std::bitset<kKeys> held, down, up;
    std::array<bool, Input::kMouseButtons> mouseHeld{}, mouseDown{}, mouseUp{};
    Vector2 mouse;
    Vector2 scroll;
    std::string text;
    std::vector<Touch> touches;
    std::optional<int> primary;
    bool simulateMouse = true;
    Vector3 acceleration{0, -1, 0};
};

State& state()
{
    static State s;
    return s;
}

// None is 0 and is refused, so it can't be held. Values outside the enum fail here too, before
// they could index a bitset.
bool valid(KeyCode k) { return int(k) > 0 && int(k) < int(KeyCode::Count); }

// Skips finished touches, which stay listed until newFrame. If an id ends and comes down again in
// one frame, it has two entries, and just the live one may change. The pointer goes stale when the
// vector grows or is erased from.
Touch* findTouch(int id)
{
    for (Touch& t : state().touches)
        if (t.fingerId == id && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled)
            return &t;
    return nullptr;
}

} // namespace

std::span<const char* const> keyCodeNames() { return kKeyNames; }

// Accepts 0, unlike valid(), so None has a printable name.
const char* keyCodeName(KeyCode key) { return int(key) >= 0 && int(key) < int(KeyCode::Count) ? kKeyNames[int(key)] : "?"; }

std::optional<KeyCode> keyCodeFromName(std::string_view name)
{
    // Starts at 1, so the text "None" gives no key instead of KeyCode::None. The match is exact,
    // including case.
    for (size_t i = 1; i < kKeys; ++i)
        if (name == kKeyNames[i])
            return KeyCode(i);
    return std::nullopt;
}

bool Input::getKey(KeyCode key) { return valid(key) && state().held[size_t(key)]; }
bool Input::getKeyDown(KeyCode key) { return valid(key) && state().down[size_t(key)]; }
bool Input::getKeyUp(KeyCode key) { return valid(key) && state().up[size_t(key)]; }

bool Input::anyKey()
{
    const State& s = state();
    return s.held.any() || std::find(s.mouseHeld.begin(), s.mouseHeld.end(), true) != s.mouseHeld.end();
}

bool Input::anyKeyDown()
{
    const State& s = state();
    return s.down.any() || std::find(s.mouseDown.begin(), s.mouseDown.end(), true) != s.mouseDown.end();
}

const std::string& Input::inputString() { return state().text; }

bool Input::getMouseButton(int b) { return b >= 0 && b < kMouseButtons && state().mouseHeld[size_t(b)]; }
bool Input::getMouseButtonDown(int b) { return b >= 0 && b < kMouseButtons && state().mouseDown[size_t(b)]; }
bool Input::getMouseButtonUp(int b) { return b >= 0 && b < kMouseButtons && state().mouseUp[size_t(b)]; }
Vector2 Input::mousePosition() { return state().mouse; }
Vector2 Input::mouseScrollDelta() { return state().scroll; }

int Input::touchCount() { return int(state().touches.size()); }

// The pointer aims into the live list: use it before the next touchBegan, newFrame or reset, which
// can move or drop entries.
const Touch* Input::touch(int index)
{
    const auto& t = state().touches;
    return index >= 0 && index < int(t.size()) ? &t[size_t(index)] : nullptr;
}

const std::vector<Touch>& Input::touches() { return state().touches; }
bool Input::simulateMouseWithTouches() { return state().simulateMouse; }
void Input::setSimulateMouseWithTouches(bool on) { state().simulateMouse = on; }
Vector3 Input::acceleration() { return state().acceleration; }
void Input::setAcceleration(Vector3 g) { state().acceleration = g; }
std::optional<int> Input::primaryFinger() { return state().primary; }

void Input::setKey(KeyCode key, bool isDown)
{
    if (!valid(key))
        return;
    State& s = state();
    size_t k = size_t(key);
    if (s.held[k] == isDown)
        return; // a repeat, or a release of a key never pressed
    // Setting one edge leaves the other alone, so a key pressed and released within a frame
    // reports both down and up although it is no longer held.
    s.held[k] = isDown;
    (isDown ? s.down : s.up)[k] = true;
}

void Input::setMouseButton(int button, bool isDown)
{
    if (button < 0 || button >= kMouseButtons)
        return;
    State& s = state();
    size_t b = size_t(button);
    if (s.mouseHeld[b] == isDown)
        return;
    s.mouseHeld[b] = isDown;
    (isDown ? s.mouseDown : s.mouseUp)[b] = true;
}

void Input::setMousePosition(Vector2 p) { state().mouse = p; }

void Input::addScroll(Vector2 delta) { state().scroll = state().scroll + delta; }

void Input::addText(std::string_view utf8)
{
    std::string& t = state().text;
    // A piece that doesn't fit is dropped whole, so no UTF-8 character is cut in half. With 1020
    // bytes stored, 4 more fit but 5 do not.
    if (t.size() + utf8.size() <= kMaxInputString)
        t.append(utf8);
}

bool Input::touchBegan(int id, Vector2 p)
{
    State& s = state();
    if (findTouch(id))
        touchEnded(id, p, true); // the platform lost the finger's end; start afresh
    // Finished touches don't count against the limit, so the list itself can be longer than
    // kMaxTouches within a frame.
    int live = int(std::count_if(s.touches.begin(), s.touches.end(), [](const Touch& t) {
        return t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
    }));
    if (live >= kMaxTouches)
        return false;
    s.touches.push_back({id, p, {}, p, TouchPhase::Began});
    // When the primary finger lifts, fingers already down don't inherit the role; the next one to
    // come down takes it.
    if (!s.primary)
        s.primary = id;
    return true;
}

void Input::touchMoved(int id, Vector2 p)
{
    Touch* t = findTouch(id);
    if (!t)
        return;
    // Adds up because several moves can arrive in one frame: x going 10 to 14 to 20 gives 4 + 6 =
    // 10.
    t->deltaPosition = t->deltaPosition + (p - t->position);
    t->position = p;
    // Began is kept for the whole frame, or a finger that lands and slides at once would not be
    // seen to begin.
    if (t->phase != TouchPhase::Began)
        t->phase = TouchPhase::Moved;
}

void Input::touchEnded(int id, Vector2 p, bool canceled)
{
    Touch* t = findTouch(id);
    if (!t)
        return;
    t->deltaPosition = t->deltaPosition + (p - t->position);
    t->position = p;
    t->phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
    State& s = state();
    if (s.primary == id)
        s.primary.reset();
}

void Input::newFrame()
{
    State& s = state();
    s.down.reset();
    s.up.reset();
    s.mouseDown = {};
    s.mouseUp = {};
    s.scroll = {};
    s.text.clear();
    // Must come before the loop below, which would turn finished touches into Stationary ones that
    // stay down.
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (Touch& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
}

void Input::reset() { state() = State{}; }

} // namespace nacre
