// Plays clips on an object and the objects below it: the states of a controller (or one state per
// clip of its list), cross-fades between them, parameters that transitions test, events that call
// script functions at clip times, speed and pause. Every enabled animator steps once a frame in
// the frame's animation phase, after the updates and before the late updates.
#pragma once

#include "engine/anim/AnimatorController.h"
#include "engine/core/Component.h"

#include <functional>
#include <string>
#include <vector>

namespace nacre {

class ColorTarget;
class SpriteTarget;

class Animator : public Behaviour {
public:
    Animator();
    ~Animator() override;

    const AnimatorControllerPtr& controller() const { return m_controller; }
    // A new controller (or clip list) starts again from its default state.
    void setController(AnimatorControllerPtr controller);
    // Without a controller: one state per clip, named after it; the first plays.
    const std::vector<AnimationClipPtr>& clips() const { return m_clips; }
    void setClips(std::vector<AnimationClipPtr> clips);

    // A multiplier of time; negative plays backwards.
    float speed() const { return m_speed; }
    void setSpeed(float speed);
    // Steps on unscaled time, so that it plays on while the game is paused by its time scale.
    bool unscaledTime = false;
    bool isPaused() const { return m_paused; }
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }

    // Throws std::invalid_argument for a state or parameter the animator does not have, or a
    // parameter of another type.
    void play(const std::string& state, float normalizedTime = 0);
    void crossFade(const std::string& state, float duration, float normalizedTime = 0);
    bool hasState(const std::string& state) const;
    void setFloat(const std::string& name, float value);
    float getFloat(const std::string& name) const;
    void setInteger(const std::string& name, int value);
    int getInteger(const std::string& name) const;
    void setBool(const std::string& name, bool value);
    bool getBool(const std::string& name) const;
    // Set until a transition takes it (or resetTrigger).
    void setTrigger(const std::string& name);
    void resetTrigger(const std::string& name);

    // The state playing (during a cross-fade the one faded from); empty when there is none.
    std::string currentState() const;
    // Time in the current state over its clip's length, loops counted (1.5: halfway through the
    // second loop).
    float normalizedTime() const;
    bool isInTransition() const { return m_fading; }
    AnimationClipPtr currentClip() const;

    // Advances by the seconds given (times the speed), takes a transition, poses the objects and
    // calls the events passed. The frame calls it with the frame's time; scripts may call it too.
    void update(float seconds);
    // Looks the animated objects up again (after objects were added or renamed below it).
    void rebind();

    // A script function for the events of that function name. The listener gets the event's
    // argument; one that throws is logged and the game goes on.
    using EventListener = std::function<void(const AnimationEventArgument&)>;
    int addEventListener(std::string function, EventListener listener);
    bool removeEventListener(int id);

    void onEnable() override;
    void onDisable() override;

    // Steps every enabled animator (the frame's animation phase).
    static void updateAll();

private:
    struct Track;
    struct Binding;
    struct Playing {
        int state = -1;
        double time = 0;
        bool fresh = true; // events at the very start still to be told
    };
    struct Fired {
        AnimationClipPtr clip; // held: a listener may change the controller
        size_t event;
    };

    void build();
    void bind();
    void start(int state, float normalizedTime);
    void advance(Playing& p, double seconds);
    void takeTransition();
    void pose();
    void sample(const Playing& p, int slot);
    void tell(std::vector<Fired>& fired);
    int stateNamed(const std::string& name) const;
    int parameter(const std::string& name, ParameterType type) const;
    double clipTime(const Playing& p) const;
    float lengthOf(int state) const;
    void warnOnce(const std::string& key, const std::string& text);
    std::string describe() const;

    float m_speed = 1;
    AnimatorControllerPtr m_controller;
    std::vector<AnimationClipPtr> m_clips;
    AnimatorControllerPtr m_machine; // the controller in use: m_controller or one made of m_clips
    std::vector<double> m_parameters;
    bool m_built = false;
    bool m_bound = false;
    bool m_paused = false;

    Playing m_current, m_next;
    bool m_fading = false;
    float m_fadeDuration = 0, m_fadeElapsed = 0;

    std::vector<Track> m_tracks;
    std::vector<std::vector<Binding>> m_bindings; // per state
    std::vector<float> m_values;  // per track: 4 numbers for each of the two slots (current, next)
    std::vector<uint8_t> m_masks; // per track and slot: which numbers were sampled
    std::vector<const AnimationTrack*> m_keySources; // per track and slot: sprite or flag keys sampled
    std::vector<int> m_keys;                         // and the key in force
    std::vector<Fired> m_fired;

    struct Listener {
        int id;
        std::string function;
        EventListener fn;
    };
    std::vector<Listener> m_listeners;
    int m_nextListener = 0;
    std::vector<std::string> m_warned;
    int m_slot = -1; // index in the list of enabled animators
};

} // namespace nacre
