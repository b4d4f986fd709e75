/*
 * Turns the JSON text of a clip into curves and key lists, and evaluates those at a given time.
 * AnimationClip::parse checks the top level, hands each track to Parser::track, which splits a
 * numeric property into one AnimationTrack per component, then reads and sorts the events. Bad
 * input throws from wherever it is found and parse catches it, so the caller gets a whole clip or
 * null with a message. The evaluating methods do no checks of their own on key order: they search
 * by bisection and rely on the ascending times that the parser enforces.
 */
#include "engine/anim/AnimationClip.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace nacre {

using Json = nlohmann::json;

namespace {

// Carries only the reason; parse puts the clip's source in front and the final full stop behind,
// so messages are thrown without either.
struct ClipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PropertyName {
    AnimatedProperty target = AnimatedProperty::Unknown;
    int component = -1; // -1: the whole property
};

// Splits an authored name into property and component: "position.y" has the base "position" (8
// characters) plus two more, and 'y' is at index 1 of "xyz", giving {Position, 1}. A name that
// fits nothing yields Unknown rather than an error.
PropertyName propertyNamed(std::string_view name)
{
    struct Entry {
        const char* name;
        AnimatedProperty target;
        const char* components;
    };
    // The place of a letter in the third column is the component index stored in the track, so the
    // order of the letters matters. An empty string means the property can only be named whole.
    static const Entry table[] = {
        {"position", AnimatedProperty::Position, "xyz"}, {"rotation", AnimatedProperty::Rotation, "xyz"},
        {"scale", AnimatedProperty::Scale, "xyz"},       {"color", AnimatedProperty::Color, "rgba"},
        {"sprite", AnimatedProperty::Sprite, ""},        {"active", AnimatedProperty::Active, ""},
    };
    // Shorthand for "color.a".
    if (name == "alpha")
        return {AnimatedProperty::Color, 3};
    for (const Entry& e : table) {
        std::string_view base = e.name;
        if (name == base)
            return {e.target, -1};
        // The *c test is needed because strchr also finds the terminating zero, which a name
        // ending in a zero character would match.
        if (name.size() == base.size() + 2 && name.substr(0, base.size()) == base && name[base.size()] == '.')
            if (const char* c = std::strchr(e.components, name.back()); c && *c)
                return {e.target, int(c - e.components)};
    }
    return {};
}

float finiteNumber(const Json& j, const std::string& what)
{
    if (!j.is_number() || !std::isfinite(j.get<double>()))
        throw ClipError(what + " must be a finite number");
    return j.get<float>();
}

// Gives each inner key the slope of the line between its two neighbours: times 0, 1, 3 with values
// 0, 2, 6 give the middle key (6 - 0) / 3 = 2. The first and last slopes stay 0, so a smooth curve
// starts and ends at rest.
void computeSlopes(AnimationCurve& c)
{
    size_t n = c.times.size();
    c.slopes.assign(n, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
        float dt = c.times[i + 1] - c.times[i - 1];
        // Three keys in a row may share one time, which would otherwise divide by zero.
        c.slopes[i] = dt > 0 ? (c.values[i + 1] - c.values[i - 1]) / dt : 0;
    }
}

// Holds references to the caller's source and resolver, so it must not outlive the parse call that
// makes it.
class Parser {
public:
    Parser(const std::string& source, const AssetResolver& resolver, std::vector<AssetReference>* references)
        : m_source(source), m_resolver(resolver), m_references(references)
    {
    }

    // Appends the tracks of one JSON entry to out and raises last to its latest key time. A throw
    // can leave out partly extended, which does no harm because parse then drops the clip.
    void track(const Json& j, size_t index, std::vector<AnimationTrack>& out, float& last)
    {
        std::string where = "track " + std::to_string(index + 1);
        if (!j.is_object())
            throw ClipError(where + " must be an object");
        for (auto& [key, value] : j.items())
            if (key != "path" && key != "property" && key != "keys" && key != "interpolation")
                throw ClipError(where + ": unknown setting \"" + key + "\"");
        std::string path = j.value("path", std::string());
        if (j.contains("path") && !j["path"].is_string())
            throw ClipError(where + ": \"path\" must be a string");
        if (!j.contains("property") || !j["property"].is_string())
            throw ClipError(where + " needs a \"property\"");
        std::string property = j["property"].get<std::string>();
        where += " (\"" + property + "\"" + (path.empty() ? "" : " of '" + path + "'") + ")";
        Interpolation interpolation = Interpolation::Linear;
        if (j.contains("interpolation")) {
            const Json& i = j["interpolation"];
            // A value that is not a string equals none of the three names and so ends in the
            // throw.
            if (i == "linear")
                interpolation = Interpolation::Linear;
            else if (i == "step")
                interpolation = Interpolation::Step;
            else if (i == "smooth")
                interpolation = Interpolation::Smooth;
            else
                throw ClipError(where + ": \"interpolation\" must be \"linear\", \"step\" or \"smooth\"");
        }
        if (!j.contains("keys") || !j["keys"].is_array() || j["keys"].empty())
            throw ClipError(where + " needs a non-empty list of \"keys\"");
        const Json& keys = j["keys"];
        std::vector<float> times;
        for (const Json& k : keys) {
            if (!k.is_array() || k.size() != 2)
                throw ClipError(where + ": every key must be a [time, value] pair");
            float t = finiteNumber(k[0], where + ": a key's time");
            // Equal neighbouring times pass, since two keys at one time make a jump.
            if (t < 0 || (!times.empty() && t < times.back()))
                throw ClipError(where + ": key times must start at zero or later and never go back");
            times.push_back(t);
        }
        // Done before the property is looked at, so the keys of an unknown property count towards
        // the clip's length too.
        last = std::max(last, times.back());

        AnimationTrack base;
        base.path = path;
        base.property = property;
        PropertyName name = propertyNamed(property);
        base.target = name.target;
        switch (name.target) {
        case AnimatedProperty::Unknown:
            // Kept so that the animator can say which property it does not know.
            out.push_back(std::move(base));
            return;
        // Sprites and flags switch at their keys and are looked up with keyAt; the interpolation
        // setting is accepted but has no effect on them.
        case AnimatedProperty::Sprite:
            base.keyTimes = times;
            for (const Json& k : keys)
                base.sprites.push_back(sprite(k[1], where));
            out.push_back(std::move(base));
            return;
        case AnimatedProperty::Active:
            base.keyTimes = times;
            for (const Json& k : keys) {
                if (!k[1].is_boolean())
                    throw ClipError(where + ": every value must be true or false");
                base.flags.push_back(k[1].get<bool>());
            }
            out.push_back(std::move(base));
            return;
        default:
            break;
        }

        // Numbers: one component named, or a list of them for the whole property.
        std::vector<int> components;
        // The first key fixes the shape of the whole track. A bare number for "scale" drives x and
        // y and leaves z without a curve; a colour of three numbers makes tracks for r, g and b
        // and none for alpha.
        if (name.component >= 0) {
            components = {name.component};
        } else if (keys[0][1].is_number()) {
            if (name.target == AnimatedProperty::Rotation)
                components = {2}; // a 2D turn
            else if (name.target == AnimatedProperty::Scale)
                components = {0, 1};
            else
                throw ClipError(where + ": give each value as a list of numbers, or name one component");
        } else if (keys[0][1].is_array()) {
            size_t n = keys[0][1].size();
            bool colour = name.target == AnimatedProperty::Color;
            if (colour ? (n < 3 || n > 4) : (n < 2 || n > 3))
                throw ClipError(where + (colour ? ": a colour has 3 or 4 numbers" : ": a value has 2 or 3 numbers"));
            for (size_t i = 0; i < n; ++i)
                components.push_back(int(i));
        } else {
            throw ClipError(where + ": every value must be a number or a list of numbers");
        }
        // With a single number, each component's curve reads the value itself: a "scale" key of
        // 1.2 goes into both the x and the y curve. Otherwise component c reads element c of the
        // list.
        bool single = name.component >= 0 || keys[0][1].is_number();
        for (size_t c = 0; c < components.size(); ++c) {
            AnimationTrack t = base;
            t.component = components[c];
            t.curve.interpolation = interpolation;
            t.curve.times = times;
            for (const Json& k : keys) {
                const Json& v = k[1];
                // Must come before v[c] below, as it guarantees that the element exists. A first
                // value of [1, 2] followed by [1, 2, 3] is refused here.
                if (single ? !v.is_number() : !(v.is_array() && v.size() == components.size()))
                    throw ClipError(where + ": every value must have the shape of the first");
                t.curve.values.push_back(finiteNumber(single ? v : v[c], where + ": a value"));
            }
            // Needs the complete times and values, hence after the key loop. Other curves keep
            // slopes empty, and evaluate reads them only for Smooth.
            if (interpolation == Interpolation::Smooth)
                computeSlopes(t.curve);
            out.push_back(std::move(t));
        }
    }

    // Reads one sprite key. JSON null is a deliberate "no sprite" and records no reference; a name
    // that cannot be resolved also gives null, but with a warning, and the clip still loads.
    SpritePtr sprite(const Json& v, const std::string& where)
    {
        AssetReference ref;
        ref.kind = Sprite::kKind;
        if (v.is_string()) {
            ref.name = v.get<std::string>();
        } else if (v.is_object() && v.contains("asset") && v["asset"].is_string()) {
            ref.name = v["asset"].get<std::string>();
            if (v.contains("bundle")) {
                if (!v["bundle"].is_string())
                    throw ClipError(where + ": a sprite's \"bundle\" must be a string");
                ref.bundle = v["bundle"].get<std::string>();
            }
        } else if (v.is_null()) {
            return nullptr;
        } else {
            throw ClipError(where + ": every value must name a sprite (\"name\" or {\"asset\": name, \"bundle\": b})");
        }
        // Recorded before resolving, so a caller that passes an empty resolver can still collect
        // what the clip refers to.
        if (m_references)
            m_references->push_back(ref);
        if (!m_resolver)
            return nullptr;
        // An asset of another type fails the cast and is treated like one that was not found.
        auto s = std::dynamic_pointer_cast<Sprite>(m_resolver(ref));
        if (!s)
            Log::warning("Failed to resolve sprite '" + ref.name + "' of " + where + " in clip '" + m_source +
                         "'; its keys show no sprite.");
        return s;
    }

private:
    const std::string& m_source;
    const AssetResolver& m_resolver;
    std::vector<AssetReference>* m_references;
};

} // namespace

// Holds the first value before the first key and the last value after the last key; an empty curve
// gives 0.
float AnimationCurve::evaluate(float time) const
{
    if (times.empty())
        return 0;
    // Written as a negation so that NaN also lands here; it would otherwise pass both range checks
    // and send the index below past the end.
    if (!(time > times.front()))
        return values.front();
    if (time >= times.back())
        return values.back();
    // Finds the last key at or before time. The checks above leave time strictly between first and
    // last key, so i + 1 is valid. With times 0, 0.5, 0.5, 1 and time 0.5 the result is index 2,
    // the key after the jump.
    size_t i = size_t(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    float t0 = times[i], t1 = times[i + 1], dt = t1 - t0;
    if (interpolation == Interpolation::Step || !(dt > 0))
        return values[i];
    float u = (time - t0) / dt;
    if (interpolation == Interpolation::Linear)
        return values[i] + (values[i + 1] - values[i]) * u;
    float u2 = u * u, u3 = u2 * u;
    // Cubic Hermite blend. Slopes are per second, so dt scales them to the segment. From 0 to 1
    // with both slopes 0, u = 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625, where a linear curve
    // would give 0.25.
    return (2 * u3 - 3 * u2 + 1) * values[i] + (u3 - 2 * u2 + u) * dt * slopes[i] + (-2 * u3 + 3 * u2) * values[i + 1] +
           (u3 - u2) * dt * slopes[i + 1];
}

// With keys at 0.2 and 0.6, time 0.1 gives -1, 0.3 gives 0 and 0.6 gives 1: a key is in force from
// its own time on.
int AnimationTrack::keyAt(float time) const
{
    return int(std::upper_bound(keyTimes.begin(), keyTimes.end(), time) - keyTimes.begin()) - 1;
}

// Fills the clip in place and returns it only if nothing threw. References gathered before a
// failure stay in *references.
std::shared_ptr<AnimationClip> AnimationClip::parse(std::string_view json, const std::string& source,
                                                    const AssetResolver& resolver,
                                                    std::vector<AssetReference>* references, std::string* error)
{
    auto clip = std::make_shared<AnimationClip>();
    try {
        // With exceptions switched off, malformed text comes back as a discarded value, which gets
        // a short message of its own.
        Json j = Json::parse(json, nullptr, false);
        if (j.is_discarded())
            throw ClipError("not valid JSON");
        if (!j.is_object())
            throw ClipError("a clip must be a JSON object");
        for (auto& [key, value] : j.items())
            if (key != "length" && key != "loop" && key != "tracks" && key != "events")
                throw ClipError("unknown setting \"" + key + "\"");
        if (j.contains("loop")) {
            if (!j["loop"].is_boolean())
                throw ClipError("\"loop\" must be true or false");
            clip->m_loop = j["loop"].get<bool>();
        }
        float last = 0;
        Parser parser(source, resolver, references);
        if (j.contains("tracks")) {
            if (!j["tracks"].is_array())
                throw ClipError("\"tracks\" must be a list");
            for (size_t i = 0; i < j["tracks"].size(); ++i)
                parser.track(j["tracks"][i], i, clip->m_tracks, last);
        }
        if (j.contains("events")) {
            if (!j["events"].is_array())
                throw ClipError("\"events\" must be a list");
            for (size_t i = 0; i < j["events"].size(); ++i) {
                const Json& e = j["events"][i];
                std::string where = "event " + std::to_string(i + 1);
                if (!e.is_object() || !e.contains("function") || !e["function"].is_string() ||
                    e["function"].get<std::string>().empty())
                    throw ClipError(where + " needs the name of its \"function\"");
                AnimationEvent event;
                event.function = e["function"].get<std::string>();
                // An event without a time fires at 0.
                event.time = finiteNumber(e.value("time", Json(0)), where + ": \"time\"");
                if (event.time < 0)
                    throw ClipError(where + ": \"time\" must be zero or later");
                // A missing or null argument leaves the variant in its empty state.
                if (e.contains("argument")) {
                    const Json& a = e["argument"];
                    if (a.is_string())
                        event.argument = a.get<std::string>();
                    else if (a.is_number())
                        event.argument = double(finiteNumber(a, where + ": \"argument\""));
                    else if (!a.is_null())
                        throw ClipError(where + ": \"argument\" must be a string or a number");
                }
                for (auto& [key, value] : e.items())
                    if (key != "time" && key != "function" && key != "argument")
                        throw ClipError(where + ": unknown setting \"" + key + "\"");
                last = std::max(last, event.time);
                clip->m_events.push_back(std::move(event));
            }
            // Stable, so events at the same time keep the order of the file.
            std::stable_sort(clip->m_events.begin(), clip->m_events.end(),
                             [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
        }
        // Keys up to 1 and an event at 1.5 give a length of 1.5. An explicit "length" replaces
        // that even when shorter; keys and events beyond it are kept.
        clip->m_length = last;
        if (j.contains("length")) {
            clip->m_length = finiteNumber(j["length"], "\"length\"");
            if (clip->m_length < 0)
                throw ClipError("\"length\" must be zero or more");
        }
    } catch (const std::exception& e) { // its own checks, and JSON members of an unexpected type
        if (error)
            *error = "Failed to load clip '" + source + "': " + e.what() + ".";
        return nullptr;
    }
    return clip;
}

} // namespace nacre
