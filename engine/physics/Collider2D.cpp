/*
 * Holds the settings that 2D colliders share and carries changes to Box2D. Trigger state, density,
 * friction and bounciness go straight to the live fixtures, while a new offset or shape is passed
 * to Physics2D, which rebuilds the fixtures later. Questions about the attached body, the
 * simulation and points flush that pending work first; isTouching does not, and answers from the
 * touches recorded by the contact callbacks. Enabling and disabling add the collider to the world
 * and take it out.
 */
#include "engine/physics/Collider2D.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/RigidBody2D.h"

#include <box2d/box2d.h>

#include <cmath>
#include <stdexcept>

namespace nacre {

namespace detail {
void reportPhysicsListenerFailure(const Component* owner, const char* event, const char* what)
{
    // The cast of a null owner gives null too, so a missing collider still yields a message.
    const auto* c = dynamic_cast<const Collider2D*>(owner);
    Log::error(std::string("Failed to run a listener of ") + event + " of " +
               (c ? c->describe() : std::string("a destroyed collider")) + ": " + what);
}
} // namespace detail

namespace {
// Throws before the caller assigns, so a refused value leaves the old one in place. The comparison
// also lets zero through.
float checked(float v, const char* what, const Collider2D& c)
{
    if (!(std::isfinite(v) && v >= 0))
        throw std::invalid_argument(std::string("the ") + what + " of " + c.describe() + " must be a number of at least zero");
    return v;
}
} // namespace

Collider2D::Collider2D() = default;
Collider2D::~Collider2D() = default;

std::string Collider2D::describe() const
{
    return std::string(typeName()) + " of '" + (sceneObject() ? sceneObject()->path() : std::string("?")) + "'";
}

void Collider2D::setTrigger(bool trigger)
{
    m_isTrigger = trigger;
    for (b2Fixture* f : m_fixtures)
        f->SetSensor(trigger);
}

void Collider2D::setOffset(Vector2 offset)
{
    if (!(std::isfinite(offset.x) && std::isfinite(offset.y)))
        throw std::invalid_argument("the offset of " + describe() + " must be finite numbers");
    m_offset = offset;
    shapeChanged();
}

void Collider2D::setDensity(float density)
{
    m_density = checked(density, "density", *this);
    // Box2D does not redo a body's mass when a fixture's density changes, hence applyMass below. A
    // collider without an attached body sits on a static one, where mass plays no part.
    for (b2Fixture* f : m_fixtures)
        f->SetDensity(m_density);
    if (m_attached)
        m_attached->applyMass();
}

void Collider2D::setFriction(float friction)
{
    m_friction = checked(friction, "friction", *this);
    for (b2Fixture* f : m_fixtures)
        f->SetFriction(m_friction);
}

void Collider2D::setBounciness(float bounciness)
{
    m_bounciness = checked(bounciness, "bounciness", *this);
    for (b2Fixture* f : m_fixtures)
        f->SetRestitution(m_bounciness);
}

RigidBody2D* Collider2D::attachedBody() const
{
    Physics2D::flush();
    return m_attached;
}

bool Collider2D::isSimulated() const
{
    Physics2D::flush();
    return !m_fixtures.empty();
}

bool Collider2D::overlapPoint(Vector2 point) const
{
    if (!(std::isfinite(point.x) && std::isfinite(point.y)))
        throw std::invalid_argument("the point must be finite numbers");
    Physics2D::flush();
    for (b2Fixture* f : m_fixtures)
        if (f->TestPoint(b2Vec2(point.x, point.y)))
            return true;
    return false;
}

bool Collider2D::isTouching(const Collider2D& other) const { return Physics2D::isTouching(*this, other); }

void Collider2D::onEnable() { Physics2D::addCollider(*this); }

void Collider2D::onDisable() { Physics2D::removeCollider(*this); }

void Collider2D::shapeChanged()
{
    // Lets a refusal of the new shape be logged again.
    m_refused = false;
    Physics2D::reshape(*this);
}

} // namespace nacre
