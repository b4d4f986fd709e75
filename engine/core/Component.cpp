/*
 * Forwards component calls to the owning scene object and to the world, which runs the routines;
 * node() and name() need an owner already set.
 */
#include "engine/core/Component.h"

#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace nacre {

Node& Component::node() const { return m_owner->node(); }

const std::string& Component::name() const { return m_owner->name(); }

void Behaviour::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Before an owner is set only the flag changes; the world is told just about components on an
    // object.
    if (sceneObject())
        World::get().syncComponent(*this);
}

RoutineHandle Behaviour::startRoutine(Routine routine)
{
    return World::get().routines().start(this, std::move(routine));
}

void Behaviour::stopRoutine(const RoutineHandle& handle) { World::get().routines().stop(handle); }

void Behaviour::stopAllRoutines() { World::get().routines().stopAll(this); }

} // namespace nacre
