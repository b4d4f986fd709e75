// A 2D rigid body: what moves the colliders on its object and below it. Dynamic bodies fall and
// are pushed, kinematic ones move only by their velocity, static ones never move. The body
// follows its node where something else moved it and drives the node's x, y and rotation about z
// after each simulation step.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <span>

class b2Body;

namespace nacre {

class Collider2D;
class PhysicsWorld;

enum class BodyType2D { Dynamic, Kinematic, Static };
std::span<const char* const> enumNames(BodyType2D);

// How AddForce and its kin act: over the step (a force) or at once (an impulse).
enum class ForceMode2D { Force, Impulse };

class RigidBody2D : public Behaviour {
public:
    RigidBody2D();
    ~RigidBody2D() override;

    BodyType2D bodyType() const { return m_type; }
    void setBodyType(BodyType2D type);
    // The mass in use; setting a mass above zero overrides the colliders' densities, zero goes
    // back to them.
    float mass() const;
    void setMass(float mass);
    float gravityScale() const { return m_gravityScale; }
    void setGravityScale(float scale);
    float linearDamping() const { return m_linearDamping; }
    void setLinearDamping(float damping);
    float angularDamping() const { return m_angularDamping; }
    void setAngularDamping(float damping);
    bool fixedRotation() const { return m_fixedRotation; }
    void setFixedRotation(bool fixed);
    // Continuous collision against other moving bodies, for small fast ones.
    bool bullet() const { return m_bullet; }
    void setBullet(bool bullet);
    bool sleepingAllowed() const { return m_sleepingAllowed; }
    void setSleepingAllowed(bool allowed);

    // Units per second.
    Vector2 velocity() const;
    void setVelocity(Vector2 v);
    // Degrees per second, counter-clockwise.
    float angularVelocity() const;
    void setAngularVelocity(float degreesPerSecond);
    // The body's place as the simulation has it (the node's after each step).
    Vector2 position() const;
    float rotation() const; // degrees
    Vector2 worldCenterOfMass() const;
    bool isAwake() const;
    void wakeUp();
    void sleep();

    void addForce(Vector2 force, ForceMode2D mode = ForceMode2D::Force);
    void addForceAtPosition(Vector2 force, Vector2 worldPoint, ForceMode2D mode = ForceMode2D::Force);
    void addTorque(float torque, ForceMode2D mode = ForceMode2D::Force);
    // Moves a kinematic body to the place by the next step, with the velocity that takes it
    // there, so that it pushes what is in the way; other bodies are placed at once.
    void movePosition(Vector2 position);
    void moveRotation(float degrees);

    void onEnable() override;
    void onDisable() override;

private:
    friend class Collider2D;
    friend class Physics2D;
    friend class PhysicsWorld;
    void applyType();
    void applyMass();

    BodyType2D m_type = BodyType2D::Dynamic;
    float m_mass = 0;
    float m_gravityScale = 1;
    float m_linearDamping = 0;
    float m_angularDamping = 0.05f;
    bool m_fixedRotation = false;
    bool m_bullet = false;
    bool m_sleepingAllowed = true;
    // Before the body exists (fields from a file), velocities wait here.
    Vector2 m_velocity;
    float m_angularVelocity = 0;

    b2Body* m_body = nullptr;
    uint64_t m_nodeVersion = ~uint64_t(0);
    bool m_hasMove = false, m_hasTurn = false;
    Vector2 m_moveTarget;
    float m_turnTarget = 0;
    bool m_badPlacementSaid = false;
};

} // namespace nacre
