/*
 * Makes the controllers that an Animator runs, from JSON text or from a plain list of clips.
 * parse() reads the parameters first, then the states, the default state and the transitions,
 * because the later parts name the earlier ones and store indexes in place of those names. Small
 * helpers check the values and throw ControllerError, which parse() turns into a null result and a
 * message. A clip that cannot be resolved is no such error: its state is kept without a clip.
 */
#include "engine/anim/AnimatorController.h"

#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nacre {

using Json = nlohmann::json;

namespace {

// Leaves parse() from any depth of its loops and helpers; the handler at its end catches it as
// std::exception.
struct ControllerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reports a misspelt key that would otherwise be ignored: "durations" in a transition is an error,
// not a silent duration of 0. The callers check first that j is an object.
void onlyKeys(const Json& j, std::initializer_list<const char*> keys, const std::string& where)
{
    for (auto& item : j.items()) {
        const std::string& key = item.key();
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
            throw ControllerError(where + ": unknown setting \"" + key + "\"");
    }
}

// A missing key, a value of another type and an empty text are the same error. contains() comes
// first because operator[] on a const Json needs the key to exist.
std::string text(const Json& j, const char* key, const std::string& where)
{
    if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty())
        throw ControllerError(where + " needs a \"" + key + "\" text");
    return j[key].get<std::string>();
}

// The fallback is for a missing key only; one that is present but null or text throws.
float number(const Json& j, const char* key, float fallback, const std::string& where)
{
    if (!j.contains(key))
        return fallback;
    if (!j[key].is_number() || !std::isfinite(j[key].get<double>()))
        throw ControllerError(where + ": \"" + key + "\" must be a finite number");
    return j[key].get<float>();
}

} // namespace

const char* parameterTypeName(ParameterType type)
{
    switch (type) {
    case ParameterType::Float: return "float";
    case ParameterType::Int: return "int";
    case ParameterType::Bool: return "bool";
    case ParameterType::Trigger: return "trigger";
    }
    return "?";
}

// Finds the first match. ofClips() skips repeated names and parse() refuses them, so in their
// controllers a name stands for one index.
int AnimatorController::findState(std::string_view name) const
{
    for (size_t i = 0; i < m_states.size(); ++i)
        if (m_states[i].name == name)
            return int(i);
    return -1;
}

int AnimatorController::findParameter(std::string_view name) const
{
    for (size_t i = 0; i < m_parameters.size(); ++i)
        if (m_parameters[i].name == name)
            return int(i);
    return -1;
}

// Null clips and clips whose name is already taken are skipped: walk, null, walk, run gives the
// states walk (0) and run (1). An empty list gives a controller without states, which
// Animator::build() does not start.
std::shared_ptr<AnimatorController> AnimatorController::ofClips(const std::vector<AnimationClipPtr>& clips)
{
    auto c = std::make_shared<AnimatorController>();
    for (auto& clip : clips)
        if (clip && c->findState(clip->name()) < 0)
            c->m_states.push_back({clip->name(), clip, clip->name(), 1});
    return c;
}

// Returns a complete controller or null, and leaves error untouched on success. references may be
// null; after a failure it can hold entries gathered before the error.
std::shared_ptr<AnimatorController> AnimatorController::parse(std::string_view json, const std::string& source,
                                                              const AssetResolver& resolver,
                                                              std::vector<AssetReference>* references,
                                                              std::string* error)
{
    auto c = std::make_shared<AnimatorController>();
    try {
        // The last argument makes a syntax error give a discarded value instead of an exception,
        // so the message is the short one below.
        Json j = Json::parse(json, nullptr, false);
        if (j.is_discarded())
            throw ControllerError("not valid JSON");
        if (!j.is_object())
            throw ControllerError("a controller must be a JSON object");
        onlyKeys(j, {"parameters", "states", "defaultState", "transitions"}, "the controller");
        // A missing list counts as empty. The empty array is static because the lambda returns a
        // reference, which would dangle if it were a plain local.
        auto list = [&](const char* key) -> const Json& {
            static const Json empty = Json::array();
            if (!j.contains(key))
                return empty;
            if (!j[key].is_array())
                throw ControllerError(std::string("\"") + key + "\" must be a list");
            return j[key];
        };

        for (const Json& p : list("parameters")) {
            // Entries are numbered from 1. The size can serve as the counter because an entry is
            // either stored or ends the load.
            std::string where = "parameter " + std::to_string(c->m_parameters.size() + 1);
            if (!p.is_object())
                throw ControllerError(where + " must be an object");
            onlyKeys(p, {"name", "type", "default"}, where);
            AnimatorParameter param;
            param.name = text(p, "name", where);
            std::string type = p.value("type", std::string("float"));
            if (type == "float")
                param.type = ParameterType::Float;
            else if (type == "int")
                param.type = ParameterType::Int;
            else if (type == "bool")
                param.type = ParameterType::Bool;
            else if (type == "trigger")
                param.type = ParameterType::Trigger;
            else
                throw ControllerError(where + ": \"type\" must be \"float\", \"int\", \"bool\" or \"trigger\"");
            // The JSON value must fit the type: true for an int or 1 for a bool is refused. An int
            // default is cut toward zero, 2.7 to 2 and -2.7 to -2.
            if (p.contains("default")) {
                const Json& d = p["default"];
                if (d.is_boolean() && (param.type == ParameterType::Bool || param.type == ParameterType::Trigger))
                    param.defaultValue = d.get<bool>() ? 1 : 0;
                else if (d.is_number() && (param.type == ParameterType::Float || param.type == ParameterType::Int))
                    param.defaultValue = param.type == ParameterType::Int ? std::trunc(number(p, "default", 0, where))
                                                                          : number(p, "default", 0, where);
                else
                    throw ControllerError(where + ": \"default\" does not fit a " + type);
            }
            // findParameter() returns the first match, so a second parameter of the same name
            // could not be reached.
            if (c->findParameter(param.name) >= 0)
                throw ControllerError("two parameters are named '" + param.name + "'");
            c->m_parameters.push_back(std::move(param));
        }

        for (const Json& s : list("states")) {
            std::string where = "state " + std::to_string(c->m_states.size() + 1);
            if (!s.is_object())
                throw ControllerError(where + " must be an object");
            onlyKeys(s, {"name", "clip", "speed"}, where);
            AnimatorState state;
            state.name = text(s, "name", where);
            // A transition writes "*" as its "from" to mean any state, so a state of that name
            // could not be told apart.
            if (state.name == "*")
                throw ControllerError(where + ": \"*\" stands for any state and cannot name one");
            state.speed = number(s, "speed", 1, where);
            if (s.contains("clip") && !s["clip"].is_null()) {
                AssetReference ref;
                ref.kind = AnimationClip::kKind;
                const Json& clip = s["clip"];
                if (clip.is_string()) {
                    ref.name = clip.get<std::string>();
                } else if (clip.is_object() && clip.contains("asset") && clip["asset"].is_string()) {
                    ref.name = clip["asset"].get<std::string>();
                    ref.bundle = clip.value("bundle", std::string());
                } else {
                    throw ControllerError(where + ": \"clip\" must name a clip (\"name\" or {\"asset\": name, \"bundle\": b})");
                }
                state.clipName = ref.name;
                // Gathered even without a resolver, so that a caller can learn which clips are
                // named without loading them.
                if (references)
                    references->push_back(ref);
                if (resolver) {
                    // The cast also gives null if the resolver returns an asset that is not a
                    // clip.
                    state.clip = std::dynamic_pointer_cast<AnimationClip>(resolver(ref));
                    if (!state.clip)
                        Log::warning("Failed to resolve clip '" + ref.name + "' of state '" + state.name +
                                     "' in controller '" + source + "'; the state holds its pose.");
                }
            }
            if (c->findState(state.name) >= 0)
                throw ControllerError("two states are named '" + state.name + "'");
            c->m_states.push_back(std::move(state));
        }
        if (c->m_states.empty())
            throw ControllerError("a controller needs at least one state");
        if (j.contains("defaultState")) {
            std::string name = text(j, "defaultState", "the controller");
            c->m_default = c->findState(name);
            if (c->m_default < 0)
                throw ControllerError("the default state '" + name + "' is not one of its states");
        }

        for (const Json& t : list("transitions")) {
            std::string where = "transition " + std::to_string(c->m_transitions.size() + 1);
            if (!t.is_object())
                throw ControllerError(where + " must be an object");
            onlyKeys(t, {"from", "to", "duration", "exitTime", "conditions", "canTransitionToSelf"}, where);
            AnimatorTransition tr;
            std::string from = text(t, "from", where), to = text(t, "to", where);
            tr.from = from == "*" ? AnimatorTransition::kAnyState : c->findState(from);
            tr.to = c->findState(to);
            // A "from" of "*" is judged by its text, since its index is a special value and not a
            // place in the list. As "to" it fails here, because no state may have that name.
            if ((from != "*" && tr.from < 0) || tr.to < 0)
                throw ControllerError(where + ": there is no state '" + (tr.to < 0 ? to : from) + "'");
            tr.duration = number(t, "duration", 0, where);
            if (tr.duration < 0)
                throw ControllerError(where + ": \"duration\" must be zero or more");
            // Absent is not the same as 0: left unset, Animator::takeTransition() tests no time at
            // all.
            if (t.contains("exitTime")) {
                tr.exitTime = number(t, "exitTime", 0, where);
                if (*tr.exitTime < 0)
                    throw ControllerError(where + ": \"exitTime\" must be zero or more");
            }
            if (t.contains("canTransitionToSelf")) {
                if (!t["canTransitionToSelf"].is_boolean())
                    throw ControllerError(where + ": \"canTransitionToSelf\" must be true or false");
                tr.canTransitionToSelf = t["canTransitionToSelf"].get<bool>();
            }
            if (t.contains("conditions")) {
                if (!t["conditions"].is_array())
                    throw ControllerError(where + ": \"conditions\" must be a list");
                for (const Json& k : t["conditions"]) {
                    if (!k.is_object())
                        throw ControllerError(where + ": every condition must be an object");
                    onlyKeys(k, {"parameter", "greater", "less", "equals", "notEquals", "is"}, where);
                    AnimatorCondition cond;
                    std::string name = text(k, "parameter", where + ": a condition");
                    cond.parameter = c->findParameter(name);
                    if (cond.parameter < 0)
                        throw ControllerError(where + ": there is no parameter '" + name + "'");
                    ParameterType type = c->m_parameters[size_t(cond.parameter)].type;
                    bool numeric = type == ParameterType::Float || type == ParameterType::Int;
                    // Counts the tests given. A condition with "greater" and "less" counts 2 and
                    // is refused; a range takes two conditions, as those of a transition must all
                    // hold.
                    int given = 0;
                    using Mode = AnimatorCondition::Mode;
                    for (auto [key, mode] : {std::pair{"greater", Mode::Greater}, std::pair{"less", Mode::Less},
                                             std::pair{"equals", Mode::Equals}, std::pair{"notEquals", Mode::NotEquals}})
                        if (k.contains(key)) {
                            ++given;
                            cond.mode = mode;
                            cond.threshold = number(k, key, 0, where);
                        }
                    if (k.contains("is")) {
                        ++given;
                        if (!k["is"].is_boolean())
                            throw ControllerError(where + ": \"is\" must be true or false");
                        cond.mode = k["is"].get<bool>() ? Mode::IsTrue : Mode::IsFalse;
                    }
                    if (given > 1)
                        throw ControllerError(where + ": a condition has one test");
                    // A bool or trigger without a test is accepted and keeps the mode a new
                    // AnimatorCondition has.
                    if (given == 0 && numeric)
                        throw ControllerError(where + ": a condition on " + parameterTypeName(type) + " '" + name +
                                              "' needs \"greater\", \"less\", \"equals\" or \"notEquals\"");
                    // Equal sides mean a clash: "is" on an int compares true with true, "greater"
                    // on a trigger false with false. "less" on a float compares true with false
                    // and passes.
                    if (given == 1 && numeric == (cond.mode == Mode::IsTrue || cond.mode == Mode::IsFalse))
                        throw ControllerError(where + ": that test does not fit " + parameterTypeName(type) + " '" +
                                              name + "'");
                    tr.conditions.push_back(cond);
                }
            }
            // With neither, the test over an empty condition list would hold and the transition
            // would be taken at the first chance. An exit time of 0 counts as given.
            if (tr.conditions.empty() && !tr.exitTime)
                throw ControllerError(where + " needs conditions or an \"exitTime\"");
            c->m_transitions.push_back(std::move(tr));
        }
    } catch (const std::exception& e) { // its own checks, and JSON members of an unexpected type
        // The half-built controller is dropped. If the caller gave no place for the message, the
        // null result is the only sign of failure.
        if (error)
            *error = "Failed to load controller '" + source + "': " + e.what() + ".";
        return nullptr;
    }
    return c;
}

} // namespace nacre
