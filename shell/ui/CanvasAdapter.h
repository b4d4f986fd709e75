// A component type that window assets may carry; it has no settings and does nothing.
#pragma once

#include "engine/core/Component.h"

namespace nacre::util {

class CanvasAdapter : public Behaviour {};

} // namespace nacre::util
