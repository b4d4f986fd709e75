// A timed sequence: callbacks, intervals and other tweens placed on one timeline and played in
// order; it plays by itself once made, like any tween.
#pragma once

#include "engine/tween/Tween.h"

#include <memory>
#include <vector>

namespace nacre {

class Sequence : public Tween {
    struct Key {};

public:
    explicit Sequence(Key) {}
    // Not played until given to the tween manager; TweenManager::sequence makes a played one.
    static std::shared_ptr<Sequence> make();

    // The tween moves into the sequence, which plays it from then on; an endless one plays once.
    Sequence& append(const TweenPtr& tween);
    Sequence& appendInterval(float seconds);
    Sequence& appendCallback(TweenCallback callback);
    // At the same start as the last appended or joined item.
    Sequence& join(const TweenPtr& tween);
    // Everything already in the sequence moves later by the item's length.
    Sequence& prepend(const TweenPtr& tween);
    Sequence& prependInterval(float seconds);
    Sequence& insert(float atSeconds, const TweenPtr& tween);
    Sequence& insertCallback(float atSeconds, TweenCallback callback);

    float duration() const override { return float(m_length); }
    size_t itemCount() const { return m_items.size(); }

protected:
    void apply(int loop, double time, double previous, bool backwards) override;
    void rewindQuietly() override;

private:
    struct Item {
        double at = 0;
        TweenPtr tween;
        TweenCallback callback;
    };
    void add(Item item);
    bool adopt(const TweenPtr& tween);
    // Something starts, plays or is called in (previous, time] going forwards.
    bool dueBetween(double previous, double time) const;

    std::vector<Item> m_items; // by start time; equal starts in the order added
    double m_length = 0;
    double m_lastStart = 0;
    int m_appliedLoop = -1;
};

} // namespace nacre
