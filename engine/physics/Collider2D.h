// The base of 2D colliders: a shape on a scene object that takes part in the simulation through
// the nearest rigid body on its object or above it (a static body of its own when there is none),
// with its contact and trigger events. The shape follows the object's node, scale included.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/physics/PhysicsEvent.h"

#include <string>
#include <vector>

class b2Body;
class b2Fixture;

namespace nacre {

class Collider2D;
class PhysicsWorld;
class RigidBody2D;

// One touch between two colliders, as the collider that hears of it sees it.
struct Contact2D {
    Handle<Collider2D> collider;      // the one whose event this is
    Handle<Collider2D> otherCollider; // null when it has been destroyed
    Vector2 point;                    // where they touch (the middle of the touching points)
    Vector2 normal;                   // unit, from the other collider towards this one
    Vector2 relativeVelocity;         // this collider's velocity minus the other's, at the point
};

// A collider's shape in its own space: convex polygons (counter-clockwise) and circles.
struct ColliderShape {
    struct Circle {
        Vector2 center;
        float radius = 0;
    };
    std::vector<std::vector<Vector2>> polygons;
    std::vector<Circle> circles;
};

class Collider2D : public Behaviour {
public:
    Collider2D();
    ~Collider2D() override;

    // A trigger reports overlaps through its trigger events and pushes nothing.
    bool isTrigger() const { return m_isTrigger; }
    void setTrigger(bool trigger);
    Vector2 offset() const { return m_offset; }
    void setOffset(Vector2 offset);
    // Mass per square unit; 0 makes the collider massless.
    float density() const { return m_density; }
    void setDensity(float density);
    float friction() const { return m_friction; }
    void setFriction(float friction);
    // Restitution: 0 absorbs an impact, 1 bounces back at the speed it came.
    float bounciness() const { return m_bounciness; }
    void setBounciness(float bounciness);

    // The rigid body the collider moves with; null for one that stands on its own (static).
    RigidBody2D* attachedBody() const;
    // Whether the collider is in the simulation: enabled and its shape accepted.
    bool isSimulated() const;
    // Whether a world point lies inside the collider.
    bool overlapPoint(Vector2 point) const;
    // Whether the two colliders touch now (as of the last simulation step).
    bool isTouching(const Collider2D& other) const;

    PhysicsEvent<const Contact2D&> onContactEnter{this, "onContactEnter"};
    PhysicsEvent<const Contact2D&> onContactExit{this, "onContactExit"};
    PhysicsEvent<Collider2D*> onTriggerEnter{this, "onTriggerEnter"};
    PhysicsEvent<Collider2D*> onTriggerExit{this, "onTriggerExit"};

    void onEnable() override;
    void onDisable() override;

    // The shape in the collider's own space, offset included; false with the reason when there
    // is none to build (a zero size, too many points...).
    virtual bool buildShape(ColliderShape& out, std::string& why) const = 0;
    // The registered type name, for messages.
    virtual const char* typeName() const = 0;
    // "BoxCollider2D of 'Level/Crate'".
    std::string describe() const;

protected:
    // Called after a change of the shape's fields: the fixtures are rebuilt before the next step.
    void shapeChanged();

private:
    friend class Physics2D;
    friend class PhysicsWorld;
    friend class RigidBody2D;
    bool m_isTrigger = false;
    Vector2 m_offset;
    float m_density = 1;
    float m_friction = 0.4f;
    float m_bounciness = 0;

    // Simulation state, owned by Physics2D.
    b2Body* m_body = nullptr;       // the body the fixtures hang on
    bool m_ownBody = false;         // a static body made for this collider alone
    RigidBody2D* m_attached = nullptr;
    std::vector<b2Fixture*> m_fixtures;
    bool m_pending = false;         // waits to be (re)attached before the next step or query
    bool m_refused = false;         // its shape was refused; said once until it changes
    uint64_t m_nodeVersion = ~uint64_t(0);
    float m_placement[6] = {};      // collider space to body space: 2x2 linear part, translation
    int m_layer = 0;
};

} // namespace nacre
