// An animation clip: keyframed curves over the properties of an object and the objects below it
// (position, rotation, scale, colour, alpha, sprite, active flag), and events that call a script
// function at a clip time. Authored as JSON ("*.clip.json"), stored in bundles as kind "clip".
#pragma once

#include "engine/core/Asset.h"
#include "engine/core/Template.h"
#include "engine/render/Sprite.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nacre {

// What a track changes.
enum class AnimatedProperty : uint8_t { Position, Rotation, Scale, Color, Sprite, Active, Unknown };

enum class Interpolation : uint8_t { Linear, Step, Smooth };

// A curve of one number; times ascend (two keys may share a time, for a jump).
struct AnimationCurve {
    std::vector<float> times;
    std::vector<float> values;
    std::vector<float> slopes; // for Smooth
    Interpolation interpolation = Interpolation::Linear;
    float evaluate(float time) const;
};

// One animated property of one object: numeric components (x, y, z or r, g, b, a) each with
// their curve, or the keys of a sprite or an active flag.
struct AnimationTrack {
    std::string path;     // below the animator's object, "/"-separated; empty for the object itself
    std::string property; // as authored, for messages ("position.x", "colour")
    AnimatedProperty target = AnimatedProperty::Unknown;
    int component = 0;    // which number of the property the curve drives
    AnimationCurve curve;
    std::vector<float> keyTimes;        // sprite and active keys
    std::vector<SpritePtr> sprites;
    std::vector<char> flags;
    // The index of the key in force at a time (-1 before the first).
    int keyAt(float time) const;
};

using AnimationEventArgument = std::variant<std::monostate, double, std::string>;

struct AnimationEvent {
    float time = 0;
    std::string function;
    AnimationEventArgument argument;
};

class AnimationClip : public Asset {
public:
    static constexpr const char* kKind = "clip";
    const char* kind() const override { return kKind; }

    // Parses a clip. Sprite references resolve through the resolver now (an unresolved one is
    // logged and its keys show no sprite); every reference is added to *references when given.
    // Null, with the reason in *error naming the source, when the JSON is no clip.
    static std::shared_ptr<AnimationClip> parse(std::string_view json, const std::string& source,
                                                const AssetResolver& resolver, std::vector<AssetReference>* references,
                                                std::string* error);

    // Seconds; the last key or event unless the file says otherwise.
    float length() const { return m_length; }
    bool isLooping() const { return m_loop; }
    const std::vector<AnimationTrack>& tracks() const { return m_tracks; }
    // Sorted by time.
    const std::vector<AnimationEvent>& events() const { return m_events; }

private:
    float m_length = 0;
    bool m_loop = false;
    std::vector<AnimationTrack> m_tracks;
    std::vector<AnimationEvent> m_events;
};

using AnimationClipPtr = std::shared_ptr<AnimationClip>;

} // namespace nacre
