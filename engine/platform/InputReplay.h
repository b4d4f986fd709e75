// Replays a player's input and the system's application events at given game times, so a
// headless run (a game's own CI) can go through its screens and see focus loss, pauses, the back
// key and quitting as on a device. One command a line, '#' starts a comment:
//
//   1.0  tap UpdatePanel/Panel/xieyi/btnOk     # press and release at the object's centre
//   2.5  press 640 360                         # screen pixels from the bottom-left; a button
//   2.6  move 650 360                          #   (left, right, middle) may follow press/release
//   2.7  release 650 360
//   3.0  text hello world                      # typed into the selected input field
//   3.1  compose ni hao                        # an input method's text before the choice
//   3.5  key Space                             # down now, up the next frame; keydown, keyup
//   4.0  back                                  # the device's back button, pressed and let go
//   4.5  touch down 0 100 200                  # finger 0; touch move, touch up, touch cancel
//   5.0  scroll 0 -1                           # the mouse wheel, at the pointer
//   5.5  acceleration 0 -1 0                   # the accelerometer, in units of gravity
//   6.0  focus lost                            # focus gained; pause; resume
//   7.0  scene scenes/level.json 1             # loads a scene (build index 1) at the frame's end
//   8.0  resize 800 600                        # the screen changes size
//   9.0  quit                                  # the quit sequence
#pragma once

#include "engine/core/Input.h"
#include "engine/core/Math.h"
#include "engine/ui/PointerEvent.h"

#include <string>
#include <vector>

namespace nacre {

class InputReplay {
public:
    // Steps due beyond this in one frame wait for the next, so a script of a million steps at
    // one time still costs each frame a bounded amount.
    static constexpr size_t kMaxStepsPerFrame = 256;

    struct Step {
        enum Kind {
            Tap, Press, Move, Release, Text, Compose, KeyDown, KeyUp, KeyPress, Touch, Scroll, Acceleration,
            Focus, Pause, Quit, Scene, Resize
        };
        double time = 0;
        Kind kind = Tap;
        std::string argument;   // the path, the text, the scene file
        Vector2 position;       // also a scroll's delta, a resize's size
        Vector3 vector;         // the acceleration
        PointerButton button = PointerButton::Left;
        KeyCode key = KeyCode::None;
        TouchPhase phase = TouchPhase::Began;
        int number = 0;         // a finger, a scene's build index
        bool on = false;        // focus gained, paused
        int line = 0;
    };

    // Parses the script; false with "<source>:<line>: <problem>" in *error.
    bool parse(const std::string& text, const std::string& source, std::string* error);
    bool load(const std::string& path, std::string* error);
    // Feeds every step that is due at the current game time (the frame loop's Poll phase).
    void update();
    bool finished() const { return m_next >= m_steps.size() && m_releases.empty(); }
    const std::vector<Step>& steps() const { return m_steps; }

private:
    void run(const Step& s);

    std::vector<Step> m_steps;
    std::vector<KeyCode> m_releases; // keys pressed by `key` or `back`, let go the next frame
    size_t m_next = 0;
    std::string m_source;
    bool m_warnedBusy = false;
};

} // namespace nacre
