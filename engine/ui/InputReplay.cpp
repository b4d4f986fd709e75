/*
 * Turns a timed script into a list of steps sorted by time and feeds them to the event system as
 * game time reaches them. A successful read in load goes on to parse, which replaces the steps and
 * puts the cursor back to the start; update then advances that cursor past each step it plays, so
 * a step runs once per parse.
 */
#include "engine/ui/InputReplay.h"

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <sstream>

namespace nacre {

bool InputReplay::parse(const std::string& text, const std::string& source, std::string* error)
{
    m_steps.clear();
    m_next = 0;
    m_source = source;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Dropping the steps read so far means a script with a bad line replays nothing, and
    // finished() is true at once.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = source + ":" + std::to_string(lineNo) + ": " + what;
        m_steps.clear();
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // Without a '#', find gives npos and the whole line stays; with one, even typed text ends
        // there.
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::string timeWord, command;
        if (!(words >> timeWord))
            continue;
        Step s;
        s.line = lineNo;
        try {
            size_t used = 0;
            s.time = std::stod(timeWord, &used);
            // stod stops at the first character it cannot use: "1.5x" uses 3 of 4 characters and
            // is refused here, with the same message as a word that is no number.
            if (used != timeWord.size() || s.time < 0)
                throw std::invalid_argument("");
        } catch (const std::exception&) {
            return fail("expected a time in seconds, got '" + timeWord + "'");
        }
        if (!(words >> command))
            return fail("missing a command after the time");
        if (command == "tap" || command == "text") {
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(" \t"));
            rest.erase(rest.find_last_not_of(" \t\r") + 1);
            if (command == "tap" && rest.empty())
                return fail("tap needs an object path");
            s.kind = command == "tap" ? Step::Tap : Step::Text;
            s.argument = rest;
        } else if (command == "press" || command == "move" || command == "release") {
            if (!(words >> s.position.x >> s.position.y))
                return fail(command + " needs two numbers (x y)");
            s.kind = command == "press" ? Step::Press : command == "move" ? Step::Move : Step::Release;
        } else {
            return fail("unknown command '" + command + "' (tap, press, move, release, text)");
        }
        m_steps.push_back(std::move(s));
    }
    // Stable, so that a press and a release given the same time keep their script order.
    std::stable_sort(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) { return a.time < b.time; });
    return true;
}

bool InputReplay::load(const std::string& path, std::string* error)
{
    std::string text, reason;
    // A failed read returns before parse, so the steps loaded earlier stay.
    if (!readFile(path, text, &reason)) {
        if (error)
            *error = "Failed to read input script '" + path + "': " + reason + ".";
        return false;
    }
    return parse(text, path, error);
}

void InputReplay::update()
{
    EventSystem& events = EventSystem::get();
    // A long frame can make several steps due; they all run in this call, in order.
    while (m_next < m_steps.size() && m_steps[m_next].time <= Time::time()) {
        const Step& s = m_steps[m_next++];
        switch (s.kind) {
        case Step::Tap:
            if (!events.tap(s.argument))
                Log::warning(m_source + ":" + std::to_string(s.line) + ": nothing to tap at '" + s.argument + "'");
            break;
        case Step::Press: events.pointerDown(s.position); break;
        case Step::Move: events.pointerMove(s.position); break;
        case Step::Release: events.pointerUp(s.position); break;
        case Step::Text: events.textInput(s.argument); break;
        }
    }
}

} // namespace nacre
