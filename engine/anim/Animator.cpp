/*
 * Steps the enabled animators through their states and writes the sampled values to nodes and
 * components. A step moves the state times and collects the events passed in m_fired, may take a
 * transition, poses the tracks and calls the listeners last. Setup is lazy: build() picks the
 * machine and starts its default state, then bind() resolves clip tracks to live objects, and
 * pose() needs both. Sampled values pass through flat arrays with two slots per track, one for the
 * current state and one for the state faded to. Enabled animators share g_active, and each knows
 * its own slot there.
 */
#include "engine/anim/Animator.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/render/Appearance.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nacre {

namespace {

// Enabled animators in the order they were enabled; holes are null and closed after each pass.
std::vector<Animator*> g_active;

// A very short looping clip at a high speed must not tell thousands of events in one frame.
constexpr int kMaxLoopsPerStep = 16;
// Bounds m_fired, which a step fills from the current state and, in a cross-fade, from the next
// one too; events past this count are dropped.
constexpr size_t kMaxEventsPerStep = 256;

void requireFinite(float v, const char* what)
{
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(what) + " must be a finite number");
}

} // namespace

// One animated property of one object, shared by every clip of the animator that animates it.
struct Animator::Track {
    AnimatedProperty property = AnimatedProperty::Unknown;
    Node* at = nullptr;           // what it was bound to, to find it again
    Handle<Node> node;
    Handle<Component> holder;     // the component behind color or sprite
    ColorTarget* color = nullptr;
    SpriteTarget* sprite = nullptr;
    // What it last wrote, so that a still pose does not touch the node every frame.
    uint64_t writtenVersion = ~uint64_t(0);
    float written[4] = {};
};

// Ties one curve or key list of a state's clip to the shared track it feeds. The track is an index
// because m_tracks grows during bind(); source points into the clip, which m_machine keeps alive.
struct Animator::Binding {
    int track;
    const AnimationTrack* source;
};

// Defined here because the header only declares Track and Binding, and their vectors need the full
// types to be built or destroyed.
Animator::Animator() = default;

// Leaves a hole rather than erasing, so that the slots of other animators stay right and a pass of
// updateAll() under way skips the entry.
Animator::~Animator()
{
    if (m_slot >= 0)
        g_active[size_t(m_slot)] = nullptr;
}

std::string Animator::describe() const
{
    return "Animator of '" + (sceneObject() ? sceneObject()->path() : std::string("?")) + "'";
}

// The keys last as long as the animator, so a rebind() or a new controller does not repeat a
// warning.
void Animator::warnOnce(const std::string& key, const std::string& text)
{
    if (std::find(m_warned.begin(), m_warned.end(), key) != m_warned.end())
        return;
    m_warned.push_back(key);
    Log::warning(describe() + ": " + text);
}

// While inactive this only marks the animator as unbuilt, and the next onEnable(), play() or
// update() builds it. Until then m_machine holds the old controller, which keeps alive the clip
// tracks that m_bindings points to.
void Animator::setController(AnimatorControllerPtr controller)
{
    m_controller = std::move(controller);
    m_built = false;
    if (isActiveAndEnabled())
        build();
}

void Animator::setClips(std::vector<AnimationClipPtr> clips)
{
    m_clips = std::move(clips);
    m_built = false;
    if (isActiveAndEnabled())
        build();
}

void Animator::setSpeed(float speed)
{
    requireFinite(speed, "the speed");
    m_speed = speed;
}

// Starts over: parameters return to their defaults, events not yet told are dropped and a fade
// ends. m_bound is cleared because the bindings still point to tracks of the former machine. With
// no states m_current keeps state -1, which makes update() return early.
void Animator::build()
{
    m_built = true;
    m_bound = false;
    m_fading = false;
    m_current = m_next = Playing{};
    m_fired.clear();
    m_machine = m_controller;
    if (!m_machine && !m_clips.empty())
        m_machine = AnimatorController::ofClips(m_clips);
    m_parameters.clear();
    if (!m_machine || m_machine->states().empty())
        return;
    for (auto& p : m_machine->parameters())
        m_parameters.push_back(p.defaultValue);
    start(m_machine->defaultState(), 0);
}

// Finds the objects and components each clip animates; what is missing is said once and skipped.
void Animator::bind()
{
    m_bound = true;
    m_tracks.clear();
    m_bindings.assign(m_machine ? m_machine->states().size() : 0, {});
    if (!m_machine)
        return;
    const std::string root = sceneObject()->name();
    for (size_t s = 0; s < m_machine->states().size(); ++s) {
        const AnimationClipPtr& clip = m_machine->states()[s].clip;
        if (!clip)
            continue;
        for (const AnimationTrack& t : clip->tracks()) {
            std::string shown = t.path.empty() ? root : t.path;
            if (t.target == AnimatedProperty::Unknown) {
                warnOnce("property " + clip->name() + "/" + t.path + "/" + t.property,
                         "clip '" + clip->name() + "' animates \"" + t.property + "\" of '" + shown +
                             "', which is no property it knows; the rest plays.");
                continue;
            }
            Node* n = t.path.empty() ? &node() : node().find(t.path);
            if (!n) {
                warnOnce("path " + clip->name() + "/" + t.path,
                         "clip '" + clip->name() + "' animates '" + t.path + "', which is not below '" + root +
                             "'; the rest plays.");
                continue;
            }
            // Clips that animate the same property of the same node share one track, which lets a
            // cross-fade blend them. Curves for x and y of one position share it too and differ by
            // component.
            auto same = std::find_if(m_tracks.begin(), m_tracks.end(),
                                     [&](const Track& k) { return k.at == n && k.property == t.target; });
            int index = int(same - m_tracks.begin());
            if (same == m_tracks.end()) {
                Track k;
                k.property = t.target;
                k.at = n;
                k.node = n;
                if (t.target == AnimatedProperty::Color || t.target == AnimatedProperty::Sprite) {
                    for (auto& c : n->sceneObject()->components()) {
                        if (t.target == AnimatedProperty::Color)
                            k.color = dynamic_cast<ColorTarget*>(c.get());
                        else
                            k.sprite = dynamic_cast<SpriteTarget*>(c.get());
                        if (k.color || k.sprite) {
                            k.holder = c.get();
                            break;
                        }
                    }
                    if (!k.holder) {
                        warnOnce("target " + clip->name() + "/" + t.path + "/" + t.property,
                                 "clip '" + clip->name() + "' animates \"" + t.property + "\" of '" + shown +
                                     "', which has " +
                                     (t.target == AnimatedProperty::Color ? "nothing to colour" : "no sprite to show") +
                                     "; the rest plays.");
                        continue;
                    }
                }
                m_tracks.push_back(std::move(k));
            }
            m_bindings[s].push_back({index, &t});
        }
    }
    // Each track has 8 numbers (4 per slot), 2 masks and 2 keys. Component 2 of track 3 in slot 1
    // is at 3 * 8 + 4 + 2 = 30, its mask at 3 * 2 + 1 = 7.
    m_values.assign(m_tracks.size() * 8, 0);
    m_masks.assign(m_tracks.size() * 2, 0);
    m_keys.assign(m_tracks.size() * 2, -1);
    m_keySources.assign(m_tracks.size() * 2, nullptr);
}

void Animator::rebind()
{
    if (!m_built)
        build();
    bind();
}

float Animator::lengthOf(int state) const
{
    if (!m_machine || state < 0)
        return 0;
    const AnimationClipPtr& clip = m_machine->states()[size_t(state)].clip;
    return clip ? clip->length() : 0;
}

// Maps the stored time, which is neither wrapped nor clamped, into the clip. With a length of 2,
// times 5 and -0.5 give 1 and 1.5 in a looping clip, but 2 and 0 in one that does not loop.
double Animator::clipTime(const Playing& p) const
{
    const AnimationClipPtr& clip = m_machine->states()[size_t(p.state)].clip;
    double len = clip ? clip->length() : 0;
    if (!(len > 0))
        return 0;
    if (clip->isLooping()) {
        double t = std::fmod(p.time, len);
        return t < 0 ? t + len : t;
    }
    return std::clamp(p.time, 0.0, len);
}

// Events at the start are noted, not called: the step of zero seconds puts them in m_fired and the
// next update() tells them.
void Animator::start(int state, float normalizedTime)
{
    m_current = Playing{state, double(normalizedTime) * lengthOf(state), true};
    m_fading = false;
    advance(m_current, 0); // events at its start
}

// Moves a state's time and notes the events passed: those in (before, now], and at the very
// start those at the start too; looping clips repeat them every loop, backwards when reversed.
void Animator::advance(Playing& p, double seconds)
{
    const AnimatorState& st = m_machine->states()[size_t(p.state)];
    double before = p.time;
    p.time += seconds * st.speed;
    bool fresh = p.fresh;
    p.fresh = false;
    const AnimationClipPtr& clip = st.clip;
    if (!clip || clip->events().empty())
        return;
    const auto& events = clip->events();
    auto note = [&](size_t i) {
        if (m_fired.size() < kMaxEventsPerStep)
            m_fired.push_back({clip, i});
    };
    double len = clip->length(), now = p.time;
    bool forward = now >= before;
    // Open at one end, so that an event on the border of two steps is told once: steps 0 to 0.5
    // and 0.5 to 1 both touch 0.5, but only the first contains it.
    auto passed = [&](double t) {
        return forward ? ((t > before || (fresh && t >= before)) && t <= now) : (t < before && t >= now);
    };
    // Looping clips of no length come here too, as the loop count below would divide by zero. With
    // length 1, a step from 0.9 to 1.3 is clamped to end at 1 and tells an event there; the next
    // step finds a == b and stops.
    if (!clip->isLooping() || !(len > 0)) {
        double a = std::clamp(before, 0.0, len), b = std::clamp(now, 0.0, len);
        if (a == b && !fresh)
            return;
        before = a;
        now = b;
        for (size_t k = 0; k < events.size(); ++k) {
            size_t i = forward ? k : events.size() - 1 - k;
            if (passed(events[i].time))
                note(i);
        }
        return;
    }
    // The first and last loop the step touches. With length 2, a step from 3.5 to 4.5 touches
    // loops 1 and 2, so an event at 0.25 is tested at 2.25 and 4.25, and only 4.25 passes.
    double first = std::floor(std::min(before, now) / len), last = std::floor(std::max(before, now) / len);
    // Capped while still a double, since the loops of a huge step might not fit an int.
    int loops = int(std::min(last - first, double(kMaxLoopsPerStep)));
    for (int n = 0; n <= loops; ++n) {
        // When capped, forward play keeps the latest loops and backward play those nearest the
        // time it left.
        double loop = forward ? last - loops + n : last - n;
        for (size_t k = 0; k < events.size(); ++k) {
            size_t i = forward ? k : events.size() - 1 - k;
            if (passed(loop * len + events[i].time))
                note(i);
        }
    }
}

// Takes at most one transition: the first in list order whose tests all hold, after a pass over
// those from any state. update() calls it only outside a cross-fade, so a transition does not
// interrupt a fade.
void Animator::takeTransition()
{
    int current = m_current.state;
    float normalized = normalizedTime();
    auto holds = [&](const AnimatorCondition& c) {
        double v = m_parameters[size_t(c.parameter)];
        switch (c.mode) {
        case AnimatorCondition::Mode::Greater: return v > c.threshold;
        case AnimatorCondition::Mode::Less: return v < c.threshold;
        case AnimatorCondition::Mode::Equals: return v == c.threshold;
        case AnimatorCondition::Mode::NotEquals: return v != c.threshold;
        case AnimatorCondition::Mode::IsTrue: return v != 0;
        case AnimatorCondition::Mode::IsFalse: return v == 0;
        }
        return false;
    };
    // Transitions from any state come first.
    for (int pass = 0; pass < 2; ++pass)
        for (const AnimatorTransition& t : m_machine->transitions()) {
            if (pass == 0 ? t.from != AnimatorTransition::kAnyState : t.from != current)
                continue;
            if (t.from == AnimatorTransition::kAnyState && t.to == current && !t.canTransitionToSelf)
                continue;
            // Loops are counted, so in forward play an exit time of 0.9 stays passed in later
            // loops too.
            if (t.exitTime && normalized < *t.exitTime)
                continue;
            if (!std::all_of(t.conditions.begin(), t.conditions.end(), holds))
                continue;
            // Uses up the triggers this transition tested and no others, so a trigger meant for
            // another transition stays set.
            for (const AnimatorCondition& c : t.conditions)
                if (m_machine->parameters()[size_t(c.parameter)].type == ParameterType::Trigger)
                    m_parameters[size_t(c.parameter)] = 0;
            crossFade(m_machine->states()[size_t(t.to)].name, t.duration);
            return;
        }
}

// Fills one slot and marks in its mask what the state animates. A curve gives the number of one
// component; sprite and active tracks note a key instead, since those cannot be blended.
void Animator::sample(const Playing& p, int slot)
{
    float t = float(clipTime(p));
    for (const Binding& b : m_bindings[size_t(p.state)]) {
        size_t at = size_t(b.track) * 2 + size_t(slot);
        const AnimationTrack& src = *b.source;
        if (src.target == AnimatedProperty::Sprite || src.target == AnimatedProperty::Active) {
            m_keySources[at] = &src;
            m_keys[at] = src.keyAt(t);
            m_masks[at] |= 1;
        } else {
            m_values[size_t(b.track) * 8 + size_t(slot) * 4 + size_t(src.component)] = src.curve.evaluate(t);
            m_masks[at] |= uint8_t(1u << src.component);
        }
    }
}

// Samples the playing states (blending the two of a cross-fade) and sets what they animate.
void Animator::pose()
{
    if (m_tracks.empty())
        return;
    // The masks tell what is current: numbers from an earlier state remain in m_values, but are
    // not written to an object while their bit is off.
    std::fill(m_masks.begin(), m_masks.end(), 0);
    sample(m_current, 0);
    float weight = 0;
    if (m_fading) {
        sample(m_next, 1);
        weight = m_fadeDuration > 0 ? std::clamp(m_fadeElapsed / m_fadeDuration, 0.0f, 1.0f) : 1;
    }
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        Track& track = m_tracks[i];
        uint8_t a = m_masks[i * 2], b = m_masks[i * 2 + 1];
        if (!(a | b))
            continue;
        Node* n = track.node.get();
        // The node, or the colour or sprite component, may be gone since bind(), and the raw color
        // and sprite pointers must not be used then. Tracks without a holder, such as position,
        // are not held back by the second test.
        if (!n || (track.holder.life() && !track.holder))
            continue;
        if (track.property == AnimatedProperty::Sprite || track.property == AnimatedProperty::Active) {
            // Discrete keys switch over halfway through a cross-fade.
            size_t from = (b && (weight >= 0.5f || !a)) ? i * 2 + 1 : i * 2;
            // If only one of the two states animates the property, its key counts at any weight.
            const AnimationTrack* src = m_keySources[from];
            int key = m_keys[from];
            if (key < 0)
                continue;
            if (track.property == AnimatedProperty::Sprite) {
                if (track.sprite->sprite() != src->sprites[size_t(key)])
                    track.sprite->setSprite(src->sprites[size_t(key)]);
            } else if (n->sceneObject()->activeSelf() != bool(src->flags[size_t(key)])) {
                n->sceneObject()->setActive(src->flags[size_t(key)]);
            }
            continue;
        }
        float v[4];
        const float* va = &m_values[i * 8];
        const float* vb = va + 4;
        for (int c = 0; c < 4; ++c) {
            bool inA = a >> c & 1, inB = b >> c & 1;
            // Blends the components both states animate: 2 and 6 at weight 0.25 give 3. One that a
            // single state animates is taken in full.
            v[c] = inA && inB ? va[c] + (vb[c] - va[c]) * weight : (inA ? va[c] : vb[c]);
        }
        uint8_t mask = a | b;
        if (track.property == AnimatedProperty::Color) {
            Color was = track.color->color(), c = was;
            float* f[4] = {&c.r, &c.g, &c.b, &c.a};
            for (int k = 0; k < 4; ++k)
                if (mask >> k & 1)
                    *f[k] = v[k];
            if (!(c == was))
                track.color->setColor(c);
            continue;
        }
        // Skips the write only if the numbers are those last written and the node still has the
        // version noted after that write. If the version has changed since, the pose is set again.
        if (n->version() == track.writtenVersion && std::equal(v, v + 4, track.written))
            continue;
        // Starts from the node's present value, so that axes without a curve stay as they are;
        // mask 0b010 replaces y alone.
        auto merge = [&](Vector3 was) {
            float* f[3] = {&was.x, &was.y, &was.z};
            for (int k = 0; k < 3; ++k)
                if (mask >> k & 1)
                    *f[k] = v[k];
            return was;
        };
        if (track.property == AnimatedProperty::Position)
            n->setLocalPosition(merge(n->localPosition()));
        else if (track.property == AnimatedProperty::Rotation)
            n->setLocalEulerAngles(merge(n->localEulerAngles()));
        else
            n->setLocalScale(merge(n->localScale()));
        track.writtenVersion = n->version();
        std::copy(v, v + 4, track.written);
    }
}

// Empties m_fired first, because a listener may call play() or update(), which fill it again. The
// functions are copied for each event, so listeners may be added or removed during the calls; one
// removed by an earlier call still runs for that event. The name for the log is built beforehand,
// as the animator may be gone after a call.
void Animator::tell(std::vector<Fired>& fired)
{
    if (fired.empty())
        return;
    auto list = std::move(fired);
    fired.clear();
    Handle<Animator> self(this);
    for (const Fired& f : list) {
        if (!self)
            return; // a listener destroyed the animator
        const AnimationEvent& e = f.clip->events()[f.event];
        std::vector<EventListener> calls;
        for (auto& l : m_listeners)
            if (l.function == e.function)
                calls.push_back(l.fn);
        if (calls.empty())
            warnOnce("event " + e.function, "event '" + e.function + "' of clip '" + f.clip->name() + "' has no listener.");
        std::string who = describe();
        for (auto& call : calls) {
            try {
                call(e.argument);
            } catch (const std::exception& err) {
                Log::error("Failed to run a listener of event '" + e.function + "' of clip '" + f.clip->name() +
                           "' on " + who + ": " + err.what());
            }
        }
    }
}

// The order matters. A finished fade makes the next state current before transitions are tested,
// so the same step may start another one, and the pose then shows the result. Listeners come last
// because they may destroy the animator, and nothing here touches it afterwards.
void Animator::update(float seconds)
{
    if (!m_built)
        build();
    if (!m_machine || m_current.state < 0 || m_paused || !std::isfinite(seconds))
        return;
    if (!m_bound)
        bind();
    double step = double(seconds) * m_speed;
    advance(m_current, step);
    if (m_fading) {
        advance(m_next, step);
        // A fade runs with the speed but ignores its sign: at speed -2 a fade of 1 second ends
        // after 0.5, and at speed 0 it stands still.
        m_fadeElapsed += float(std::fabs(step));
        if (m_fadeElapsed >= m_fadeDuration) {
            m_current = m_next;
            m_fading = false;
        }
    }
    if (!m_fading)
        takeTransition();
    pose();
    tell(m_fired);
}

void Animator::updateAll()
{
    // The count is fixed before the pass, so an animator enabled during it waits for the next one.
    // Access is by index because push_back may move the list.
    size_t n = g_active.size();
    for (size_t i = 0; i < n; ++i) {
        Animator* a = g_active[i];
        if (!a)
            continue;
        try {
            a->update(a->unscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
        } catch (const std::exception& e) {
            Log::error("Failed to step " + a->describe() + ": " + e.what());
        }
    }
    // Closes the holes in place and keeps the order: A, null, C becomes A, C, and C gets slot 1.
    // Without the new slot, onDisable() would clear the wrong entry.
    size_t kept = 0;
    for (Animator* a : g_active)
        if (a) {
            a->m_slot = int(kept);
            g_active[kept++] = a;
        }
    g_active.resize(kept);
}

// Builds only if needed, so an animator that is disabled and enabled again goes on with its state,
// time and parameters.
void Animator::onEnable()
{
    m_slot = int(g_active.size());
    g_active.push_back(this);
    if (!m_built)
        build();
}

void Animator::onDisable()
{
    if (m_slot >= 0)
        g_active[size_t(m_slot)] = nullptr;
    m_slot = -1;
}

int Animator::stateNamed(const std::string& name) const
{
    int i = m_machine ? m_machine->findState(name) : -1;
    if (i < 0)
        throw std::invalid_argument(describe() + " has no state '" + name + "'");
    return i;
}

// The type must match exactly: setFloat() on an int parameter throws instead of converting. The
// index also fits m_parameters, which build() fills in the machine's order.
int Animator::parameter(const std::string& name, ParameterType type) const
{
    int i = m_machine ? m_machine->findParameter(name) : -1;
    if (i < 0)
        throw std::invalid_argument(describe() + " has no parameter '" + name + "'");
    ParameterType is = m_machine->parameters()[size_t(i)].type;
    if (is != type)
        throw std::invalid_argument("parameter '" + name + "' of " + describe() + " is a " + parameterTypeName(is) +
                                    ", not a " + parameterTypeName(type));
    return i;
}

// The checks come before start(), so a wrong name or number leaves the present state playing. A
// fade under way is dropped.
void Animator::play(const std::string& state, float normalizedTime)
{
    if (!m_built)
        build();
    requireFinite(normalizedTime, "the normalized time");
    start(stateNamed(state), normalizedTime);
}

void Animator::crossFade(const std::string& state, float duration, float normalizedTime)
{
    if (!m_built)
        build();
    requireFinite(duration, "the duration");
    requireFinite(normalizedTime, "the normalized time");
    // Looked up before anything changes, so an unknown name throws without disturbing what plays.
    int to = stateNamed(state);
    if (!(duration > 0))
        return start(to, normalizedTime);
    // A fade begun during a fade starts from the state faded to.
    if (m_fading)
        m_current = m_next;
    m_next = Playing{to, double(normalizedTime) * lengthOf(to), true};
    m_fading = true;
    m_fadeDuration = duration;
    m_fadeElapsed = 0;
}

bool Animator::hasState(const std::string& state) const { return m_machine && m_machine->findState(state) >= 0; }

void Animator::setFloat(const std::string& name, float value)
{
    requireFinite(value, "a float parameter");
    m_parameters[size_t(parameter(name, ParameterType::Float))] = value;
}

float Animator::getFloat(const std::string& name) const
{
    return float(m_parameters[size_t(parameter(name, ParameterType::Float))]);
}

void Animator::setInteger(const std::string& name, int value)
{
    m_parameters[size_t(parameter(name, ParameterType::Int))] = value;
}

int Animator::getInteger(const std::string& name) const
{
    return int(m_parameters[size_t(parameter(name, ParameterType::Int))]);
}

void Animator::setBool(const std::string& name, bool value)
{
    m_parameters[size_t(parameter(name, ParameterType::Bool))] = value ? 1 : 0;
}

bool Animator::getBool(const std::string& name) const
{
    return m_parameters[size_t(parameter(name, ParameterType::Bool))] != 0;
}

void Animator::setTrigger(const std::string& name) { m_parameters[size_t(parameter(name, ParameterType::Trigger))] = 1; }

void Animator::resetTrigger(const std::string& name)
{
    m_parameters[size_t(parameter(name, ParameterType::Trigger))] = 0;
}

std::string Animator::currentState() const
{
    const Playing& p = m_current;
    return m_machine && p.state >= 0 ? m_machine->states()[size_t(p.state)].name : std::string();
}

// Not limited to 1: 3 seconds into a clip of 2 give 1.5. A state without a clip or length gives 1,
// so exit times up to 1 are met at once.
float Animator::normalizedTime() const
{
    if (!m_machine || m_current.state < 0)
        return 0;
    float len = lengthOf(m_current.state);
    return len > 0 ? float(m_current.time / len) : 1;
}

AnimationClipPtr Animator::currentClip() const
{
    const Playing& p = m_current;
    return m_machine && p.state >= 0 ? m_machine->states()[size_t(p.state)].clip : nullptr;
}

// Ids count up from 1 and are not reused after a removal. Listeners for the same function are
// called in the order they were added.
int Animator::addEventListener(std::string function, EventListener listener)
{
    if (!listener)
        throw std::invalid_argument("a listener function expected");
    m_listeners.push_back({++m_nextListener, std::move(function), std::move(listener)});
    return m_nextListener;
}

bool Animator::removeEventListener(int id)
{
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const Listener& l) { return l.id == id; });
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

} // namespace nacre
