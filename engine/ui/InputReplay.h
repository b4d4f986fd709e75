// Replays player input at given game times, so a headless run can go through the screens as a
// player would. One command a line, '#' starts a comment:
//
//   1.0  tap UpdatePanel/Panel/xieyi/btnOk     # press and release at the object's centre
//   2.5  press 640 360                         # screen pixels from the bottom-left
//   2.6  move 650 360
//   2.7  release 650 360
//   3.0  text hello world                      # typed into the selected input field
#pragma once

#include "engine/core/Math.h"

#include <string>
#include <vector>

namespace nacre {

class InputReplay {
public:
    struct Step {
        double time = 0;
        enum Kind { Tap, Press, Move, Release, Text } kind = Tap;
        std::string argument; // the path for a tap, the text for text
        Vector2 position;
        int line = 0;
    };

    // Parses the script; false with "<source>:<line>: <problem>" in *error.
    bool parse(const std::string& text, const std::string& source, std::string* error);
    bool load(const std::string& path, std::string* error);
    // Feeds every step that is due at the current game time to the event system.
    void update();
    bool finished() const { return m_next >= m_steps.size(); }
    const std::vector<Step>& steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::string m_source;
};

} // namespace nacre
