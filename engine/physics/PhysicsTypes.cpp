/*
 * Adds the 2D body and collider types to ComponentRegistry, pairing each property name with a
 * getter and a setter. Writing a property runs that setter's own checks: those of RigidBody2D that
 * take numbers or vectors throw std::invalid_argument on values they refuse. The size, radius and
 * points of the shapes go through load functions instead. Property names are plain strings, so
 * renaming a member leaves them unchanged.
 */
#include "engine/physics/PhysicsTypes.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "engine/physics/RigidBody2D.h"

namespace nacre {

void registerPhysicsTypes()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call that came back in while they run would return at
    // once instead of adding the types twice.
    done = true;
    using RB = RigidBody2D;
    ComponentRegistry::add<RigidBody2D>("RigidBody2D")
        .property<RB, BodyType2D>("bodyType", &RB::bodyType, &RB::setBodyType)
        .property<RB, float>("mass", [](const RB& b) { return b.mass(); }, &RB::setMass)
        .property<RB, float>("gravityScale", &RB::gravityScale, &RB::setGravityScale)
        .property<RB, float>("linearDamping", &RB::linearDamping, &RB::setLinearDamping)
        .property<RB, float>("angularDamping", &RB::angularDamping, &RB::setAngularDamping)
        .property<RB, bool>("fixedRotation", &RB::fixedRotation, &RB::setFixedRotation)
        .property<RB, bool>("bullet", &RB::bullet, &RB::setBullet)
        .property<RB, bool>("sleepingAllowed", &RB::sleepingAllowed, &RB::setSleepingAllowed)
        .property<RB, Vector2>("velocity", &RB::velocity, &RB::setVelocity)
        .property<RB, float>("angularVelocity", &RB::angularVelocity, &RB::setAngularVelocity);

    using C = Collider2D;
    ComponentRegistry::add<Collider2D>("Collider2D")
        .property<C, bool>("isTrigger", &C::isTrigger, &C::setTrigger)
        .property<C, Vector2>("offset", &C::offset, &C::setOffset)
        .property<C, float>("density", &C::density, &C::setDensity)
        .property<C, float>("friction", &C::friction, &C::setFriction)
        .property<C, float>("bounciness", &C::bounciness, &C::setBounciness);
    ComponentRegistry::add<BoxCollider2D, Collider2D>("BoxCollider2D")
        .property<BoxCollider2D, Vector2>("size", &BoxCollider2D::size, &BoxCollider2D::loadSize);
    ComponentRegistry::add<CircleCollider2D, Collider2D>("CircleCollider2D")
        .property<CircleCollider2D, float>("radius", &CircleCollider2D::radius, &CircleCollider2D::loadRadius);
    // Bound to loadPoints, which stores the points unchecked and leaves any refusal to buildShape;
    // setPoints would throw here on a polygon whose edges cross.
    ComponentRegistry::add<PolygonCollider2D, Collider2D>("PolygonCollider2D")
        .property<PolygonCollider2D, std::vector<Vector2>>("points", &PolygonCollider2D::points,
                                                           &PolygonCollider2D::loadPoints);
}

} // namespace nacre
