// Easing curves: map the linear progress of a tween (0 to 1) to the eased one.
#pragma once

namespace nacre {

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InExpo,
    OutExpo,
    InOutExpo,
    InBack,
    OutBack,
    InOutBack,
    OutBounce,
};

float evaluateEase(Ease ease, float progress);

} // namespace nacre
