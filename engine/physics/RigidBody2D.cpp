/*
 * Wraps a Box2D body as a component. Setters check their value, keep it in a member and pass it on
 * if m_body exists, so settings made without a body are not lost; the velocity getters fall back
 * on those members. onEnable and onDisable hand the object to Physics2D and take it back. Angles
 * are in degrees here and in radians in Box2D, with kDegrees converting between them.
 */
#include "engine/physics/RigidBody2D.h"

#include "engine/core/SceneObject.h"
#include "engine/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <array>
#include <cmath>
#include <stdexcept>

namespace nacre {

namespace {

constexpr float kDegrees = 180.0f / b2_pi;

void requireFinite(Vector2 v, const char* what)
{
    if (!(std::isfinite(v.x) && std::isfinite(v.y)))
        throw std::invalid_argument(std::string("the ") + what + " must be finite numbers");
}

void requireFinite(float v, const char* what)
{
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string("the ") + what + " must be a finite number");
}

// Returns the value so that callers check and store in one expression; the throw comes before the
// member is assigned, which keeps the old value. NaN, infinity and -1 are refused, 0 passes.
float atLeastZero(float v, const char* what)
{
    if (!(std::isfinite(v) && v >= 0))
        throw std::invalid_argument(std::string("the ") + what + " must be a number of at least zero");
    return v;
}

b2Vec2 vec(Vector2 v) { return b2Vec2(v.x, v.y); }

} // namespace

std::span<const char* const> enumNames(BodyType2D)
{
    // Must keep the order of the BodyType2D enumerators. The array is static because the returned
    // span only points at it.
    static constexpr std::array<const char*, 3> names{"Dynamic", "Kinematic", "Static"};
    return names;
}

RigidBody2D::RigidBody2D() = default;
RigidBody2D::~RigidBody2D() = default;

void RigidBody2D::setBodyType(BodyType2D type)
{
    m_type = type;
    applyType();
}

void RigidBody2D::applyType()
{
    if (!m_body)
        return;
    m_body->SetType(m_type == BodyType2D::Dynamic     ? b2_dynamicBody
                    : m_type == BodyType2D::Kinematic ? b2_kinematicBody
                                                      : b2_staticBody);
    // Box2D recomputes the mass from the fixtures when the type changes, which would lose a mass
    // set by hand.
    applyMass();
}

float RigidBody2D::mass() const
{
    // Runs before m_body is tested, so the answer reflects the state after the flush. Without a
    // body the result is the mass set, 0 if none was.
    Physics2D::flush();
    return m_body ? m_body->GetMass() : m_mass;
}

void RigidBody2D::setMass(float mass)
{
    m_mass = atLeastZero(mass, "mass");
    applyMass();
}

// The colliders' mass, or the one set, with the rotational inertia scaled to match. The solver
// ends the process on an inertia it cannot use, so the figure is checked as it checks it.
void RigidBody2D::applyMass()
{
    if (!m_body)
        return;
    // Starts again from the collider densities, so repeated calls do not scale an already scaled
    // mass. With m_mass at 0 this is the whole job.
    m_body->ResetMassData();
    if (!(m_mass > 0) || m_type != BodyType2D::Dynamic)
        return;
    b2MassData data;
    m_body->GetMassData(&data);
    // Box2D gives the inertia about the body's origin. Taking off mass times squared distance
    // leaves the part about the centre of mass, and only that part scales with mass.
    float centred = data.I - data.mass * b2Dot(data.center, data.center);
    float scale = data.mass > 0 ? m_mass / data.mass : 0;
    // With mass 2, centre (1,0) and I = 5, the centred part is 3; setting mass 4 doubles it to 6,
    // and adding 4 * 1 gives 10.
    data.I = centred > 0 ? centred * scale + m_mass * b2Dot(data.center, data.center) : 0;
    // Far from the origin, rounding can swallow the centred part. Zero is accepted by SetMassData
    // and leaves a body that torque does not turn.
    if (data.I > 0 && !(data.I - m_mass * b2Dot(data.center, data.center) > 0))
        data.I = 0;
    data.mass = m_mass;
    m_body->SetMassData(&data);
}

void RigidBody2D::setGravityScale(float scale)
{
    requireFinite(scale, "gravity scale");
    m_gravityScale = scale;
    if (m_body)
        m_body->SetGravityScale(scale);
}

void RigidBody2D::setLinearDamping(float damping)
{
    m_linearDamping = atLeastZero(damping, "linear damping");
    if (m_body)
        m_body->SetLinearDamping(damping);
}

void RigidBody2D::setAngularDamping(float damping)
{
    m_angularDamping = atLeastZero(damping, "angular damping");
    if (m_body)
        m_body->SetAngularDamping(damping);
}

void RigidBody2D::setFixedRotation(bool fixed)
{
    m_fixedRotation = fixed;
    if (m_body) {
        m_body->SetFixedRotation(fixed);
        // Changing this flag makes Box2D recompute the mass data, so a mass set by hand has to be
        // applied again.
        applyMass();
    }
}

void RigidBody2D::setBullet(bool bullet)
{
    m_bullet = bullet;
    if (m_body)
        m_body->SetBullet(bullet);
}

void RigidBody2D::setSleepingAllowed(bool allowed)
{
    m_sleepingAllowed = allowed;
    if (m_body)
        m_body->SetSleepingAllowed(allowed);
}

Vector2 RigidBody2D::velocity() const
{
    if (!m_body)
        return m_velocity;
    b2Vec2 v = m_body->GetLinearVelocity();
    return {v.x, v.y};
}

void RigidBody2D::setVelocity(Vector2 v)
{
    requireFinite(v, "velocity");
    m_velocity = v;
    if (m_body)
        m_body->SetLinearVelocity(vec(v));
}

float RigidBody2D::angularVelocity() const
{
    return m_body ? m_body->GetAngularVelocity() * kDegrees : m_angularVelocity;
}

void RigidBody2D::setAngularVelocity(float degreesPerSecond)
{
    requireFinite(degreesPerSecond, "angular velocity");
    m_angularVelocity = degreesPerSecond;
    if (m_body)
        m_body->SetAngularVelocity(degreesPerSecond / kDegrees);
}

Vector2 RigidBody2D::position() const
{
    if (!m_body)
        return node().position().xy();
    b2Vec2 p = m_body->GetPosition();
    return {p.x, p.y};
}

float RigidBody2D::rotation() const
{
    if (!m_body) {
        // Turns the x axis by the node's rotation and measures its angle: a quarter turn about z
        // gives (0,1,0), hence 90. The result lies within -180 to 180, while the body's own angle
        // below keeps counting past a full turn.
        Vector3 x = node().rotation().rotate({1, 0, 0});
        return std::atan2(x.y, x.x) * kDegrees;
    }
    return m_body->GetAngle() * kDegrees;
}

Vector2 RigidBody2D::worldCenterOfMass() const
{
    Physics2D::flush();
    if (!m_body)
        return position();
    b2Vec2 c = m_body->GetWorldCenter();
    return {c.x, c.y};
}

bool RigidBody2D::isAwake() const { return m_body && m_body->IsAwake(); }

void RigidBody2D::wakeUp()
{
    if (m_body)
        m_body->SetAwake(true);
}

void RigidBody2D::sleep()
{
    if (m_body)
        m_body->SetAwake(false);
}

void RigidBody2D::addForce(Vector2 force, ForceMode2D mode)
{
    // Checked before the body test, so a bad argument throws even when there is no body. A valid
    // force without a body is dropped, not kept for later.
    requireFinite(force, "force");
    if (!m_body)
        return;
    // The last argument wakes a sleeping body, which would otherwise ignore the push.
    if (mode == ForceMode2D::Impulse)
        m_body->ApplyLinearImpulseToCenter(vec(force), true);
    else
        m_body->ApplyForceToCenter(vec(force), true);
}

void RigidBody2D::addForceAtPosition(Vector2 force, Vector2 worldPoint, ForceMode2D mode)
{
    requireFinite(force, "force");
    requireFinite(worldPoint, "position");
    if (!m_body)
        return;
    if (mode == ForceMode2D::Impulse)
        m_body->ApplyLinearImpulse(vec(force), vec(worldPoint), true);
    else
        m_body->ApplyForce(vec(force), vec(worldPoint), true);
}

void RigidBody2D::addTorque(float torque, ForceMode2D mode)
{
    requireFinite(torque, "torque");
    if (!m_body)
        return;
    if (mode == ForceMode2D::Impulse)
        m_body->ApplyAngularImpulse(torque, true);
    else
        m_body->ApplyTorque(torque, true);
}

void RigidBody2D::movePosition(Vector2 position)
{
    requireFinite(position, "position");
    if (m_type == BodyType2D::Static || !m_body) {
        // Keeps the node's z, as the body knows only x and y.
        node().setPosition({position.x, position.y, node().position().z});
        return;
    }
    // Only records the target; a later call before it is used replaces it. The body is woken so
    // that a sleeping one takes part in the next step.
    m_hasMove = true;
    m_moveTarget = position;
    m_body->SetAwake(true);
}

void RigidBody2D::moveRotation(float degrees)
{
    requireFinite(degrees, "rotation");
    if (m_type == BodyType2D::Static || !m_body) {
        node().setLocalEulerAngles({0, 0, degrees});
        return;
    }
    m_hasTurn = true;
    m_turnTarget = degrees;
    m_body->SetAwake(true);
}

void RigidBody2D::onEnable() { Physics2D::addBody(*this); }

void RigidBody2D::onDisable()
{
    if (m_body) {
        // Velocities are copied out while the body still exists, in degrees for the angular one,
        // so they remain readable after removal. Pending moves are dropped.
        b2Vec2 v = m_body->GetLinearVelocity();
        m_velocity = {v.x, v.y};
        m_angularVelocity = m_body->GetAngularVelocity() * kDegrees;
    }
    m_hasMove = m_hasTurn = false;
    Physics2D::removeBody(*this);
}

} // namespace nacre
