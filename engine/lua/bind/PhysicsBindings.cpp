// 2D physics in script: rigid bodies, colliders with their contact and trigger events, and the
// world's settings and queries (`Physics2D`). A collider's event is reached through the collider
// (`box.onContactEnter:AddListener(f)`), so a script holding it never outlives it unnoticed.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonCollider2D.h"
#include "engine/physics/RigidBody2D.h"

#include <stdexcept>

namespace nacre {

namespace {

template <class... A>
struct ColliderEventRef {
    Handle<Collider2D> owner;
    PhysicsEvent<A...> Collider2D::*member = nullptr;

    PhysicsEvent<A...>& event() const
    {
        Collider2D* c = owner.get();
        if (!c)
            throw std::runtime_error("the collider has been destroyed");
        return c->*member;
    }
    int addListener(std::function<void(A...)> f)
    {
        if (!f)
            throw std::runtime_error("a listener function expected");
        return event().addListener(std::move(f));
    }
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    double listenerCount() const { return double(event().listenerCount()); }
};

using ContactEventRef = ColliderEventRef<const Contact2D&>;
using TriggerEventRef = ColliderEventRef<Collider2D*>;

template <auto Member>
auto eventOf(Collider2D& c)
{
    using Event = std::remove_reference_t<decltype(c.*Member)>;
    if constexpr (std::is_same_v<Event, PhysicsEvent<const Contact2D&>>)
        return ContactEventRef{Handle<Collider2D>(&c), Member};
    else
        return TriggerEventRef{Handle<Collider2D>(&c), Member};
}

template <class Ref>
void bindEvent(LuaState& state, const char* name)
{
    LuaClass<Ref>(state, name)
        .template method<&Ref::addListener>("AddListener")
        .template method<&Ref::removeListener>("RemoveListener")
        .template method<&Ref::removeAllListeners>("RemoveAllListeners")
        .template readonly<&Ref::listenerCount>("listenerCount");
}

// Layer masks cross as numbers: -1 and 0xffffffff both mean every layer.
uint32_t maskOf(std::optional<double> mask)
{
    return mask ? uint32_t(uint64_t(luaToInteger<int64_t>(*mask)) & 0xffffffffu) : Physics2D::kAllLayers;
}

float distanceOf(std::optional<float> d) { return d ? *d : Physics2D::kMaxRayDistance; }

ForceMode2D modeOf(std::optional<ForceMode2D> m) { return m ? *m : ForceMode2D::Force; }

} // namespace

void bindPhysicsTypes(LuaState& state)
{
    LuaEnum<BodyType2D>(state, "BodyType2D")
        .value("Dynamic", BodyType2D::Dynamic)
        .value("Kinematic", BodyType2D::Kinematic)
        .value("Static", BodyType2D::Static);
    LuaEnum<ForceMode2D>(state, "ForceMode2D").value("Force", ForceMode2D::Force).value("Impulse", ForceMode2D::Impulse);

    using RB = RigidBody2D;
    LuaClass<RigidBody2D, Behaviour>(state, "RigidBody2D")
        .property<&RB::bodyType, &RB::setBodyType>("bodyType")
        .property<&RB::mass, &RB::setMass>("mass")
        .property<&RB::gravityScale, &RB::setGravityScale>("gravityScale")
        .property<&RB::linearDamping, &RB::setLinearDamping>("linearDamping")
        .property<&RB::angularDamping, &RB::setAngularDamping>("angularDamping")
        .property<&RB::fixedRotation, &RB::setFixedRotation>("fixedRotation")
        .property<&RB::bullet, &RB::setBullet>("bullet")
        .property<&RB::sleepingAllowed, &RB::setSleepingAllowed>("sleepingAllowed")
        .property<&RB::velocity, &RB::setVelocity>("velocity")
        .property<&RB::angularVelocity, &RB::setAngularVelocity>("angularVelocity")
        .readonly<&RB::position>("position")
        .readonly<&RB::rotation>("rotation")
        .readonly<&RB::worldCenterOfMass>("worldCenterOfMass")
        .readonly<&RB::isAwake>("isAwake")
        .method<&RB::wakeUp>("WakeUp")
        .method<&RB::sleep>("Sleep")
        .method<[](RB& b, Vector2 f, std::optional<ForceMode2D> m) { b.addForce(f, modeOf(m)); }>("AddForce")
        .method<[](RB& b, Vector2 f, Vector2 at, std::optional<ForceMode2D> m) { b.addForceAtPosition(f, at, modeOf(m)); }>(
            "AddForceAtPosition")
        .method<[](RB& b, float t, std::optional<ForceMode2D> m) { b.addTorque(t, modeOf(m)); }>("AddTorque")
        .method<&RB::movePosition>("MovePosition")
        .method<&RB::moveRotation>("MoveRotation");

    bindEvent<ContactEventRef>(state, "ContactEvent2D");
    bindEvent<TriggerEventRef>(state, "TriggerEvent2D");
    LuaClass<Contact2D>(state, "Contact2D")
        .readonly<[](const Contact2D& c) { return c.collider.get(); }>("collider")
        .readonly<[](const Contact2D& c) { return c.otherCollider.get(); }>("otherCollider")
        .readonly<[](const Contact2D& c) {
            Collider2D* o = c.otherCollider.get();
            return o ? o->attachedBody() : nullptr;
        }>("otherBody")
        .readonly<&Contact2D::point>("point")
        .readonly<&Contact2D::normal>("normal")
        .readonly<&Contact2D::relativeVelocity>("relativeVelocity");

    using C = Collider2D;
    LuaClass<Collider2D, Behaviour>(state, "Collider2D")
        .property<&C::isTrigger, &C::setTrigger>("isTrigger")
        .property<&C::offset, &C::setOffset>("offset")
        .property<&C::density, &C::setDensity>("density")
        .property<&C::friction, &C::setFriction>("friction")
        .property<&C::bounciness, &C::setBounciness>("bounciness")
        .readonly<&C::attachedBody>("attachedBody")
        .readonly<&C::isSimulated>("isSimulated")
        .method<&C::overlapPoint>("OverlapPoint")
        .method<&C::isTouching>("IsTouching")
        .readonly<&eventOf<&C::onContactEnter>>("onContactEnter")
        .readonly<&eventOf<&C::onContactExit>>("onContactExit")
        .readonly<&eventOf<&C::onTriggerEnter>>("onTriggerEnter")
        .readonly<&eventOf<&C::onTriggerExit>>("onTriggerExit");
    LuaClass<BoxCollider2D, Collider2D>(state, "BoxCollider2D")
        .property<&BoxCollider2D::size, &BoxCollider2D::setSize>("size");
    LuaClass<CircleCollider2D, Collider2D>(state, "CircleCollider2D")
        .property<&CircleCollider2D::radius, &CircleCollider2D::setRadius>("radius");
    LuaClass<PolygonCollider2D, Collider2D>(state, "PolygonCollider2D")
        .property<&PolygonCollider2D::points, &PolygonCollider2D::setPoints>("points");

    LuaClass<RaycastHit2D>(state, "RaycastHit2D")
        .readonly<[](const RaycastHit2D& h) { return h.collider.get(); }>("collider")
        .readonly<&RaycastHit2D::body>("body")
        .readonly<&RaycastHit2D::point>("point")
        .readonly<&RaycastHit2D::normal>("normal")
        .readonly<&RaycastHit2D::distance>("distance")
        .readonly<&RaycastHit2D::fraction>("fraction");

    using P = Physics2D;
    struct Physics2DLib {};
    LuaClass<Physics2DLib>(state, "Physics2D")
        .staticProperty<&P::gravity, &P::setGravity>("gravity")
        .staticProperty<&P::velocityIterations, &P::setVelocityIterations>("velocityIterations")
        .staticProperty<&P::positionIterations, &P::setPositionIterations>("positionIterations")
        .staticProperty<&P::autoSimulation, &P::setAutoSimulation>("autoSimulation")
        .staticProperty<&P::queriesHitTriggers, &P::setQueriesHitTriggers>("queriesHitTriggers")
        .staticProperty<[] { return double(P::bodyCount()); }>("bodyCount")
        .function<&P::simulate>("Simulate")
        .function<[](Vector2 origin, Vector2 direction, std::optional<float> distance, std::optional<double> mask) {
            return P::raycast(origin, direction, distanceOf(distance), maskOf(mask));
        }>("Raycast")
        .function<[](Vector2 origin, Vector2 direction, std::optional<float> distance, std::optional<double> mask) {
            return P::raycastAll(origin, direction, distanceOf(distance), maskOf(mask));
        }>("RaycastAll")
        .function<[](Vector2 p, std::optional<double> mask) { return P::overlapPoint(p, maskOf(mask)); }>("OverlapPoint")
        .function<[](Vector2 p, std::optional<double> mask) { return P::overlapPointAll(p, maskOf(mask)); }>(
            "OverlapPointAll")
        .function<[](Vector2 c, float r, std::optional<double> mask) { return P::overlapCircle(c, r, maskOf(mask)); }>(
            "OverlapCircle")
        .function<[](Vector2 c, float r, std::optional<double> mask) { return P::overlapCircleAll(c, r, maskOf(mask)); }>(
            "OverlapCircleAll")
        .function<[](Vector2 c, Vector2 size, std::optional<float> angle, std::optional<double> mask) {
            return P::overlapBox(c, size, angle.value_or(0.0f), maskOf(mask));
        }>("OverlapBox")
        .function<[](Vector2 c, Vector2 size, std::optional<float> angle, std::optional<double> mask) {
            return P::overlapBoxAll(c, size, angle.value_or(0.0f), maskOf(mask));
        }>("OverlapBoxAll")
        .function<[](int a, int b, std::optional<bool> ignore) { P::ignoreLayerCollision(a, b, ignore.value_or(true)); }>(
            "IgnoreLayerCollision")
        .function<&P::getIgnoreLayerCollision>("GetIgnoreLayerCollision");
}

} // namespace nacre
