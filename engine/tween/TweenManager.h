// Plays every tween and sequence once per frame, in the frame's tween phase, and makes them.
#pragma once

#include "engine/tween/Sequence.h"
#include "engine/tween/Tweener.h"

#include <memory>

namespace nacre {

class TweenManager {
public:
    // A float tween from the getter's value (read when it starts) to `endValue`.
    static std::shared_ptr<Tweener> to(Tweener::Getter getter, Tweener::Setter setter, float endValue,
                                       float duration);
    static std::shared_ptr<Tweener> fromTo(Tweener::Setter setter, float startValue, float endValue, float duration);
    static std::shared_ptr<Sequence> sequence();
    // Plays a tween made by its class's make (a vector, rotation, text or path tween); returns it.
    template <class T>
    static std::shared_ptr<T> play(std::shared_ptr<T> tween)
    {
        add(tween);
        return tween;
    }

    // Starts playing a tween; one made during a frame takes its first step on the next frame.
    static void add(const TweenPtr& tween);
    // One frame's step of every playing tween that no sequence holds.
    static void update(double deltaTime, double unscaledDeltaTime);

    static int killAll(bool complete = false);
    static int pauseAll();
    static int playAll();
    // Tweens the manager plays (not those inside sequences), killed ones not counted.
    static size_t activeCount();
    // Lets every tween go without any callback: for a new world and for tests.
    static void clear();
};

// Plays tweens in the frame loop; called by registerEngineTypes.
void registerTweenTypes();

} // namespace nacre
