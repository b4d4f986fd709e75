/*
 * Plays a text script of timed input into the engine. parse turns each line into a Step and sorts
 * the steps by time; load does the same from a file. update runs the steps that have come due,
 * starting at m_next, and run hands each one to PlatformEvents, EventSystem, Input or
 * SceneManager. A key press spans two updates: run sends the key down, and m_releases makes the
 * next update send it up.
 */
#include "engine/platform/InputReplay.h"

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/platform/PlatformEvents.h"
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace nacre {

namespace {

std::string restOf(std::istringstream& words)
{
    std::string rest;
    std::getline(words, rest);
    // For a blank rest the search finds nothing and the erase empties the string; the next line
    // then erases from 0, which is harmless. Dropping \r lets scripts with Windows line ends work.
    rest.erase(0, rest.find_first_not_of(" \t"));
    rest.erase(rest.find_last_not_of(" \t\r") + 1);
    return rest;
}

// Leaves out untouched for an unknown name, so the caller can report it.
bool buttonNamed(const std::string& name, PointerButton& out)
{
    if (name == "left")
        out = PointerButton::Left;
    else if (name == "right")
        out = PointerButton::Right;
    else if (name == "middle")
        out = PointerButton::Middle;
    else
        return false;
    return true;
}

} // namespace

bool InputReplay::parse(const std::string& text, const std::string& source, std::string* error)
{
    m_steps.clear();
    m_releases.clear();
    m_next = 0;
    m_source = source;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        if (error)
            *error = source + ":" + std::to_string(lineNo) + ": " + what;
        // A failed script leaves no steps behind, so update has nothing to run instead of playing
        // the part before the bad line.
        m_steps.clear();
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // A # starts a comment anywhere in the line, so the argument of text or tap cannot contain
        // one. Without a # the whole line is kept.
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::string timeWord, command;
        // Blank and comment lines are skipped, but they have been counted, so the numbers in
        // messages match the file.
        if (!(words >> timeWord))
            continue;
        Step s;
        s.line = lineNo;
        try {
            size_t used = 0;
            s.time = std::stod(timeWord, &used);
            // stod stops at the first character it cannot use, so comparing lengths refuses
            // "1.5s". It also reads "nan" and "inf", which the other two tests turn away. The
            // throw joins the path for text that is no number at all.
            if (used != timeWord.size() || !(s.time >= 0) || !std::isfinite(s.time))
                throw std::invalid_argument("");
        } catch (const std::exception&) {
            return fail("expected a time in seconds, got '" + timeWord + "'");
        }
        if (!(words >> command))
            return fail("missing a command after the time");
        // Also true when an earlier optional read hit the end of the line, since the failed stream
        // yields no further word.
        auto noMore = [&]() {
            std::string extra;
            return !(words >> extra);
        };
        if (command == "tap" || command == "text" || command == "compose") {
            s.argument = restOf(words);
            // Only tap insists on an argument; an empty one passes for text and compose.
            if (command == "tap" && s.argument.empty())
                return fail("tap needs an object path");
            s.kind = command == "tap" ? Step::Tap : command == "text" ? Step::Text : Step::Compose;
        } else if (command == "press" || command == "move" || command == "release") {
            if (!(words >> s.position.x >> s.position.y))
                return fail(command + " needs two numbers (x y)");
            s.kind = command == "press" ? Step::Press : command == "move" ? Step::Move : Step::Release;
            std::string button;
            // The button is optional, and leaving it out keeps the Step's default. move takes
            // none, so any word after its numbers is an error.
            if (words >> button && (s.kind == Step::Move || !buttonNamed(button, s.button)))
                return fail("unexpected '" + button + "' after " + command + " (a button: left, right, middle)");
        } else if (command == "key" || command == "keydown" || command == "keyup") {
            std::string name;
            if (!(words >> name))
                return fail(command + " needs a key name");
            auto key = keyCodeFromName(name);
            if (!key)
                return fail("no key named '" + name + "'");
            s.key = *key;
            s.kind = command == "key" ? Step::KeyPress : command == "keydown" ? Step::KeyDown : Step::KeyUp;
        } else if (command == "back") {
            s.kind = Step::KeyPress;
            s.key = KeyCode::Back;
        } else if (command == "touch") {
            std::string phase;
            // A missing word leaves phase empty, which ends in the last branch with the same
            // message as a wrong one.
            words >> phase;
            if (phase == "down")
                s.phase = TouchPhase::Began;
            else if (phase == "move")
                s.phase = TouchPhase::Moved;
            else if (phase == "up")
                s.phase = TouchPhase::Ended;
            else if (phase == "cancel")
                s.phase = TouchPhase::Canceled;
            else
                return fail("touch needs down, move, up or cancel, then a finger and x y");
            if (!(words >> s.number >> s.position.x >> s.position.y) || s.number < 0)
                return fail("touch " + phase + " needs a finger (0 or more) and two numbers (x y)");
            s.kind = Step::Touch;
        } else if (command == "scroll") {
            // Here position carries the scroll distance, not a place; run supplies the place.
            if (!(words >> s.position.x >> s.position.y))
                return fail("scroll needs two numbers (dx dy)");
            s.kind = Step::Scroll;
        } else if (command == "acceleration") {
            if (!(words >> s.vector.x >> s.vector.y >> s.vector.z))
                return fail("acceleration needs three numbers (x y z, in units of gravity)");
            s.kind = Step::Acceleration;
        } else if (command == "focus") {
            std::string how;
            words >> how;
            if (how != "lost" && how != "gained")
                return fail("focus needs 'lost' or 'gained'");
            s.kind = Step::Focus;
            s.on = how == "gained";
        } else if (command == "pause" || command == "resume") {
            s.kind = Step::Pause;
            s.on = command == "pause";
        } else if (command == "quit") {
            s.kind = Step::Quit;
        } else if (command == "scene") {
            if (!(words >> s.argument))
                return fail("scene needs a scene file");
            // The index may be left out. Reaching the end of the line means it was, and 0 is used;
            // a failure with text still left, as in "scene a.scene x", is an error.
            if (!(words >> s.number)) {
                if (!words.eof())
                    return fail("scene's build index must be a number");
                s.number = 0;
            }
            s.kind = Step::Scene;
        } else if (command == "resize") {
            // These bounds also keep the later conversion to int in range; fractions are cut
            // there, so 800.9 becomes 800.
            if (!(words >> s.position.x >> s.position.y) || s.position.x < 1 || s.position.y < 1 ||
                s.position.x > 16384 || s.position.y > 16384)
                return fail("resize needs a width and a height in pixels (1 to 16384)");
            s.kind = Step::Resize;
        } else {
            return fail("unknown command '" + command +
                        "' (tap, press, move, release, text, compose, key, keydown, keyup, back, touch, scroll, "
                        "acceleration, focus, pause, resume, scene, resize, quit)");
        }
        // tap, text and compose took the whole rest of the line as their argument, spaces
        // included, so nothing can be left over for them.
        if (s.kind != Step::Tap && s.kind != Step::Text && s.kind != Step::Compose && !noMore())
            return fail("too much after " + command);
        m_steps.push_back(std::move(s));
    }
    // Lines may stand in any order in the script. The sort must be stable: steps with equal times,
    // such as a press and a release both at 2, keep the order they were written in.
    std::stable_sort(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) { return a.time < b.time; });
    return true;
}

bool InputReplay::load(const std::string& path, std::string* error)
{
    std::string text, reason;
    if (!readFile(path, text, &reason)) {
        if (error)
            *error = "Failed to read input script '" + path + "': " + reason + ".";
        return false;
    }
    return parse(text, path, error);
}

void InputReplay::run(const Step& s)
{
    EventSystem& events = EventSystem::get();
    switch (s.kind) {
    case Step::Tap:
        // A tap that finds no target is only logged, with its script line, and the replay goes on.
        if (!events.tap(s.argument))
            Log::warning(m_source + ":" + std::to_string(s.line) + ": nothing to tap at '" + s.argument + "'");
        break;
    case Step::Press: PlatformEvents::mouseButton(s.button, true, s.position); break;
    case Step::Move: PlatformEvents::mouseMove(s.position); break;
    case Step::Release: PlatformEvents::mouseButton(s.button, false, s.position); break;
    case Step::Text: PlatformEvents::text(s.argument); break;
    case Step::Compose: PlatformEvents::composition(s.argument); break;
    case Step::KeyDown: PlatformEvents::key(s.key, true); break;
    case Step::KeyUp: PlatformEvents::key(s.key, false); break;
    case Step::KeyPress:
        PlatformEvents::key(s.key, true);
        // The key stays down until the next update, so code that checks held keys once per frame
        // can see it.
        m_releases.push_back(s.key);
        break;
    case Step::Touch: PlatformEvents::touch(s.number, s.phase, s.position); break;
    // Scrolls at the place where the pointer is now, so a move step before it decides what
    // receives the scroll.
    case Step::Scroll: PlatformEvents::scroll(Input::mousePosition(), s.position); break;
    case Step::Acceleration: Input::setAcceleration(s.vector); break;
    case Step::Focus: PlatformEvents::focus(s.on); break;
    case Step::Pause: PlatformEvents::pause(s.on); break;
    case Step::Quit: PlatformEvents::quit(); break;
    case Step::Scene: {
        std::filesystem::path file(s.argument);
        // Relative scene files are looked up under the application path, whatever the working
        // directory; if that path is empty the name is passed on as written.
        if (file.is_relative() && !Application::applicationPath().empty())
            file = std::filesystem::path(Application::applicationPath()) / file;
        SceneManager::loadScene(file.string(), s.number);
        break;
    }
    case Step::Resize: PlatformEvents::resize(int(s.position.x), int(s.position.y), 0); break;
    }
}

void InputReplay::update()
{
    // Releases go out before new steps, so a key pressed in the last update is up again before
    // this one can press it once more.
    for (KeyCode k : m_releases)
        PlatformEvents::key(k, false);
    m_releases.clear();
    size_t ran = 0;
    // The list is sorted by time, so the first step not yet due ends the loop. After a long frame
    // several steps may run in one go.
    while (m_next < m_steps.size() && m_steps[m_next].time <= Time::time()) {
        // Stops before running a step over the limit, without moving m_next, so the next update
        // picks up at that same step. The flag keeps a long backlog from logging the warning on
        // each frame.
        if (ran++ == kMaxStepsPerFrame) {
            if (!m_warnedBusy)
                Log::warning(m_source + ": more than " + std::to_string(kMaxStepsPerFrame) +
                             " steps due at once; the rest follow on later frames.");
            m_warnedBusy = true;
            return;
        }
        // m_next moves on before run starts, so a step that throws is not tried again by the next
        // update.
        run(m_steps[m_next++]);
    }
}

} // namespace nacre
