// The state machine an animator runs: states that each play a clip, parameters (float, int, bool,
// trigger) and transitions on conditions, with cross-fades. Authored as JSON
// ("*.controller.json"), stored in bundles as kind "controller".
#pragma once

#include "engine/anim/AnimationClip.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

enum class ParameterType : uint8_t { Float, Int, Bool, Trigger };
const char* parameterTypeName(ParameterType type);

struct AnimatorParameter {
    std::string name;
    ParameterType type = ParameterType::Float;
    double defaultValue = 0;
};

struct AnimatorCondition {
    enum class Mode : uint8_t { Greater, Less, Equals, NotEquals, IsTrue, IsFalse };
    int parameter = 0; // index into the parameters
    Mode mode = Mode::IsTrue;
    double threshold = 0;
};

struct AnimatorTransition {
    static constexpr int kAnyState = -1;
    int from = kAnyState; // state index, or any state
    int to = 0;
    float duration = 0;                // seconds of cross-fade
    std::optional<float> exitTime;     // normalized time of the state before it may be taken
    std::vector<AnimatorCondition> conditions; // all must hold
    bool canTransitionToSelf = false;  // for transitions from any state
};

struct AnimatorState {
    std::string name;
    AnimationClipPtr clip; // null: the state holds the pose
    std::string clipName;  // as referred to, for messages
    float speed = 1;
};

class AnimatorController : public Asset {
public:
    static constexpr const char* kKind = "controller";
    const char* kind() const override { return kKind; }

    // Parses a controller; clip references resolve through the resolver now (an unresolved one
    // is logged and its state holds the pose). Null, with the reason in *error naming the source,
    // when the JSON is no controller.
    static std::shared_ptr<AnimatorController> parse(std::string_view json, const std::string& source,
                                                     const AssetResolver& resolver,
                                                     std::vector<AssetReference>* references, std::string* error);
    // A controller of one state per clip (named after it) and no transitions; the first plays.
    static std::shared_ptr<AnimatorController> ofClips(const std::vector<AnimationClipPtr>& clips);

    const std::vector<AnimatorState>& states() const { return m_states; }
    const std::vector<AnimatorParameter>& parameters() const { return m_parameters; }
    const std::vector<AnimatorTransition>& transitions() const { return m_transitions; }
    int defaultState() const { return m_default; }
    int findState(std::string_view name) const;
    int findParameter(std::string_view name) const;

private:
    std::vector<AnimatorState> m_states;
    std::vector<AnimatorParameter> m_parameters;
    std::vector<AnimatorTransition> m_transitions;
    int m_default = 0;
};

using AnimatorControllerPtr = std::shared_ptr<AnimatorController>;

} // namespace nacre
