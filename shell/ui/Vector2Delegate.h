// A receiver of one two-component vector: what the drag and pointer components report through.
#pragma once

#include "engine/core/Math.h"

#include <functional>

namespace nacre {

using Vector2Delegate = std::function<void(Vector2)>;

} // namespace nacre
