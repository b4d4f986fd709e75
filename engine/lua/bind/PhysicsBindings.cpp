// 2D physics in script: rigid bodies, colliders with their contact and trigger events, and the
// world's settings and queries (`Physics2D`). A collider's event is reached through the collider
// (`box.onContactEnter:AddListener(f)`), so a script holding it never outlives it unnoticed.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaApi.h"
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

// Hits cross as plain tables, as vectors do: scripts may cast many rays a frame, and a table
// costs far less to make and collect than an object with a finaliser.
template <>
struct LuaStack<RaycastHit2D> : LuaValueTag {
    // The same name is used for the API description in bindPhysicsTypes. This specialisation has
    // to stand before the Raycast bindings, since a template must be specialised before its first
    // use. It defines only push: hits go from C++ to scripts.
    static const char* expected() { return "RaycastHit2D"; }
    // Leaves exactly one new value on the stack, the table. Each field is pushed and then popped
    // by lua_setfield, so the table is back on top before the next field and -2 is its right index
    // every time.
    static void push(lua_State* L, const RaycastHit2D& h)
    {
        // Reserves space for the six named fields at once, so that the table does not have to grow
        // while it is filled. A new field should raise this number and also be added to the API
        // list in bindPhysicsTypes.
        lua_createtable(L, 0, 6);
        luaPushPointer(L, h.collider.get());
        lua_setfield(L, -2, "collider");
        // A hit on a collider without a rigid body has no body to show. Storing nil in a Lua table
        // leaves no entry, so such a field reads as nil and pairs() skips it.
        luaPushPointer(L, h.body());
        lua_setfield(L, -2, "body");
        LuaStack<Vector2>::push(L, h.point);
        lua_setfield(L, -2, "point");
        LuaStack<Vector2>::push(L, h.normal);
        lua_setfield(L, -2, "normal");
        lua_pushnumber(L, h.distance);
        lua_setfield(L, -2, "distance");
        lua_pushnumber(L, h.fraction);
        lua_setfield(L, -2, "fraction");
    }
};

namespace {

// What a script holds when it reads an event such as box.onContactEnter. It stores which collider
// and which of its events, not the address of the event, and looks the event up again at each
// call. A script may therefore keep it in a variable beyond the collider's life and gets an error
// instead of touching freed memory.
template <class... A>
struct ColliderEventRef {
    // Its get() gives null once the collider is destroyed, which is what event() tests for.
    Handle<Collider2D> owner;
    // Selects one event inside any Collider2D. eventOf fills it in; event() uses it without a null
    // test, so a ref made elsewhere must set it too.
    PhysicsEvent<A...> Collider2D::*member = nullptr;

    // The one way from the ref to the real event; the four methods below all go through it and so
    // share its error. It is const yet returns a changeable reference, because the event belongs
    // to the collider and not to this ref. The result is meant for immediate use and should not be
    // stored.
    PhysicsEvent<A...>& event() const
    {
        Collider2D* c = owner.get();
        if (!c)
            throw std::runtime_error("the collider has been destroyed");
        return c->*member;
    }
    // The function is tested before the collider is looked up, so an empty function on a destroyed
    // collider reports the function. The parameter is taken by value and moved into the event,
    // which avoids copying the captured script function again.
    int addListener(std::function<void(A...)> f)
    {
        if (!f)
            throw std::runtime_error("a listener function expected");
        return event().addListener(std::move(f));
    }
    // The event's own answer for the id is passed back to the script. As with the other methods,
    // calling this after the collider is destroyed raises an error, so clean-up code has to run
    // before that.
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    // Converted to double, the number type of Lua.
    double listenerCount() const { return double(event().listenerCount()); }
};

using ContactEventRef = ColliderEventRef<const Contact2D&>;
using TriggerEventRef = ColliderEventRef<Collider2D*>;

// Makes the ref for one event of a collider. The event is a template argument, so each one gets
// its own plain function of Collider2D&, the form a read-only property takes. Event is the bare
// type of that member: decltype of c.*Member is a reference, which has to be stripped before the
// comparison.
template <auto Member>
auto eventOf(Collider2D& c)
{
    using Event = std::remove_reference_t<decltype(c.*Member)>;
    // The branches return different types, which auto allows only because if constexpr drops the
    // one not taken. Contact events are picked by their type and the rest are taken as trigger
    // events, so a member with a third signature would fail to compile here and needs its own
    // branch.
    if constexpr (std::is_same_v<Event, PhysicsEvent<const Contact2D&>>)
        return ContactEventRef{Handle<Collider2D>(&c), Member};
    else
        return TriggerEventRef{Handle<Collider2D>(&c), Member};
}

// Registers one of the two ref types under its script name. Both have the same methods, so a
// method added here must exist in ColliderEventRef.
template <class Ref>
void bindEvent(LuaState& state, const char* name, const char* text)
{
    // The word template is needed in the chain because LuaClass<Ref> depends on a template
    // parameter; without it the compiler would read the < as a comparison.
    LuaClass<Ref>(state, name, text)
        .template method<&Ref::addListener>("AddListener", "f", "Adds a listener; returns its id for RemoveListener.")
        .template method<&Ref::removeListener>("RemoveListener", "id", "Removes a listener by id.")
        .template method<&Ref::removeAllListeners>("RemoveAllListeners", "Removes every listener.")
        .template readonly<&Ref::listenerCount>("listenerCount", "The number of listeners.");
}

// Layer masks cross as numbers: -1 and 0xffffffff both mean every layer.
uint32_t maskOf(std::optional<double> mask)
{
    // No mask means all layers. A given one is made a signed 64-bit integer first and then cut to
    // its low 32 bits: -1 gives 0xffffffff, as does 4294967295, and 8 keeps only bit 3. A mask of
    // 0 is not the same as none: it selects no layer.
    return mask ? uint32_t(uint64_t(luaToInteger<int64_t>(*mask)) & 0xffffffffu) : Physics2D::kAllLayers;
}

// A distance left out means the longest ray allowed, kMaxRayDistance. One that is given is passed
// on as it is, including 0.
float distanceOf(std::optional<float> d) { return d ? *d : Physics2D::kMaxRayDistance; }

// Used by AddForce, AddForceAtPosition and AddTorque, so that all three treat a missing mode as
// Force.
ForceMode2D modeOf(std::optional<ForceMode2D> m) { return m ? *m : ForceMode2D::Force; }

} // namespace

// Collider2D is registered before the box, circle and polygon that name it as their base. The base
// Behaviour is not registered here.
void bindPhysicsTypes(LuaState& state)
{
    LuaEnum<BodyType2D>(state, "BodyType2D", "How a rigid body moves.")
        .value("Dynamic", BodyType2D::Dynamic, "Falls and is pushed.")
        .value("Kinematic", BodyType2D::Kinematic, "Moves only by its velocity.")
        .value("Static", BodyType2D::Static, "Never moves.");
    LuaEnum<ForceMode2D>(state, "ForceMode2D", "How a force acts.")
        .value("Force", ForceMode2D::Force, "Over the step.")
        .value("Impulse", ForceMode2D::Impulse, "At once.");

    using RB = RigidBody2D;
    // The body settings and velocities are written through setters, while position and rotation
    // are read-only: a script moves the body with MovePosition and MoveRotation, which take effect
    // through the next step. The force methods are lambdas only because their mode may be left
    // out; AddForce(f) and AddForce(f, ForceMode2D.Force) do the same.
    LuaClass<RigidBody2D, Behaviour>(state, "RigidBody2D", "Moves the colliders on its object and below it by the physics simulation.")
        .property<&RB::bodyType, &RB::setBodyType>("bodyType", "Dynamic, kinematic or static.")
        .property<&RB::mass, &RB::setMass>("mass", "The mass in use; above zero it overrides the colliders' densities.")
        .property<&RB::gravityScale, &RB::setGravityScale>("gravityScale", "How strongly gravity pulls it.")
        .property<&RB::linearDamping, &RB::setLinearDamping>("linearDamping", "How fast it slows down.")
        .property<&RB::angularDamping, &RB::setAngularDamping>("angularDamping", "How fast its turning slows down.")
        .property<&RB::fixedRotation, &RB::setFixedRotation>("fixedRotation", "Whether it never turns.")
        .property<&RB::bullet, &RB::setBullet>("bullet", "Continuous collision against moving bodies, for small fast ones.")
        .property<&RB::sleepingAllowed, &RB::setSleepingAllowed>("sleepingAllowed", "Whether it may sleep when at rest.")
        .property<&RB::velocity, &RB::setVelocity>("velocity", "Units per second.")
        .property<&RB::angularVelocity, &RB::setAngularVelocity>("angularVelocity", "Degrees per second, counter-clockwise.")
        .readonly<&RB::position>("position", "Its place as the simulation has it.")
        .readonly<&RB::rotation>("rotation", "Its angle in degrees.")
        .readonly<&RB::worldCenterOfMass>("worldCenterOfMass", "Its centre of mass in world space.")
        .readonly<&RB::isAwake>("isAwake", "Whether it takes part in the steps (not sleeping).")
        .method<&RB::wakeUp>("WakeUp", "Wakes it.")
        .method<&RB::sleep>("Sleep", "Puts it to sleep.")
        .method<[](RB& b, Vector2 f, std::optional<ForceMode2D> m) { b.addForce(f, modeOf(m)); }>("AddForce", "force, mode", "Pushes it at its centre of mass.")
        .method<[](RB& b, Vector2 f, Vector2 at, std::optional<ForceMode2D> m) { b.addForceAtPosition(f, at, modeOf(m)); }>(
            "AddForceAtPosition", "force, position, mode", "Pushes it at a world point.")
        .method<[](RB& b, float t, std::optional<ForceMode2D> m) { b.addTorque(t, modeOf(m)); }>("AddTorque", "torque, mode", "Turns it.")
        .method<&RB::movePosition>("MovePosition", "position", "Moves it there by the next step (a kinematic body pushes what is in the way).")
        .method<&RB::moveRotation>("MoveRotation", "angle", "Turns it to the angle (degrees) by the next step.");

    // One class serves every event with the same listener argument: onContactEnter and
    // onContactExit both give a ContactEvent2D, and the two trigger events give a TriggerEvent2D.
    bindEvent<ContactEventRef>(state, "ContactEvent2D", "A collider's contact event, reached through the collider; listeners get a Contact2D.");
    bindEvent<TriggerEventRef>(state, "TriggerEvent2D", "A collider's trigger event, reached through the collider; listeners get the other collider.");
    // Both colliders are held by handle and looked up on every read, so a contact that a script
    // keeps for later gives nil for a collider destroyed in the meantime. The point, normal and
    // relative velocity are plain values and stay readable.
    LuaClass<Contact2D>(state, "Contact2D", "One touch of two colliders, as the collider that hears of it sees it.")
        .readonly<[](const Contact2D& c) { return c.collider.get(); }>("collider", "The collider whose event this is.")
        .readonly<[](const Contact2D& c) { return c.otherCollider.get(); }>("otherCollider", "The other collider; nil once destroyed.")
        .readonly<[](const Contact2D& c) {
            // The handle has to be tested before attachedBody is called. Nil therefore has two
            // meanings: the other collider is gone, or it has no rigid body.
            Collider2D* o = c.otherCollider.get();
            return o ? o->attachedBody() : nullptr;
        }>("otherBody", "The other collider's rigid body, or nil.")
        .readonly<&Contact2D::point>("point", "Where they touch.")
        .readonly<&Contact2D::normal>("normal", "The unit normal, from the other collider towards this one.")
        .readonly<&Contact2D::relativeVelocity>("relativeVelocity", "This collider's velocity minus the other's, at the point.");

    using C = Collider2D;
    // The four events are read-only, so a script can add and remove listeners but cannot replace
    // an event. Each read calls eventOf and makes a new ref; since the listeners live in the
    // collider, refs from separate reads work on the same list.
    LuaClass<Collider2D, Behaviour>(state, "Collider2D", "A shape in the physics simulation, with contact and trigger events.")
        .property<&C::isTrigger, &C::setTrigger>("isTrigger", "A trigger reports overlaps and pushes nothing.")
        .property<&C::offset, &C::setOffset>("offset", "The shape's offset from its node.")
        .property<&C::density, &C::setDensity>("density", "Mass per square unit.")
        .property<&C::friction, &C::setFriction>("friction", "How much it resists sliding.")
        .property<&C::bounciness, &C::setBounciness>("bounciness", "0 absorbs an impact, 1 bounces back at the speed it came.")
        .readonly<&C::attachedBody>("attachedBody", "The rigid body it moves with, or nil when it stands on its own.")
        .readonly<&C::isSimulated>("isSimulated", "Whether it is in the simulation: enabled and its shape accepted.")
        .method<&C::overlapPoint>("OverlapPoint", "point", "Whether a world point lies inside it.")
        .method<&C::isTouching>("IsTouching", "other", "Whether it touches the other collider (as of the last step).")
        .readonly<&eventOf<&C::onContactEnter>>("onContactEnter", "Raised when a touch begins.")
        .readonly<&eventOf<&C::onContactExit>>("onContactExit", "Raised when a touch ends.")
        .readonly<&eventOf<&C::onTriggerEnter>>("onTriggerEnter", "Raised when a trigger overlap begins.")
        .readonly<&eventOf<&C::onTriggerExit>>("onTriggerExit", "Raised when a trigger overlap ends.");
    // Naming Collider2D as the base gives the box the shared properties, methods and events, so
    // only its size is added. The circle and polygon below follow the same pattern.
    LuaClass<BoxCollider2D, Collider2D>(state, "BoxCollider2D", "A box collider.")
        .property<&BoxCollider2D::size, &BoxCollider2D::setSize>("size", "The box's width and height.");
    LuaClass<CircleCollider2D, Collider2D>(state, "CircleCollider2D", "A circle collider.")
        .property<&CircleCollider2D::radius, &CircleCollider2D::setRadius>("radius", "The circle's radius.");
    // The corners are read and set as a whole list. Changing the table a script has read is
    // therefore not enough; it has to be assigned back to points to reach setPoints.
    LuaClass<PolygonCollider2D, Collider2D>(state, "PolygonCollider2D", "A convex polygon collider.")
        .property<&PolygonCollider2D::points, &PolygonCollider2D::setPoints>("points", "The corners, counter-clockwise.");

    // The pointer is null when no API description is being kept, and the block is then skipped;
    // the bindings work without it. Hits are plain tables with no LuaClass to describe them, so
    // their fields are listed by hand.
    if (LuaApi* api = LuaApi::of(state.L())) {
        api->cls("RaycastHit2D").text = "Where a ray hit a collider (a table).";
        // The names must match the keys that LuaStack<RaycastHit2D>::push sets, since nothing
        // checks one against the other.
        const std::tuple<const char*, LuaApiType, const char*> fields[] = {
            {"collider", {"Collider2D"}, "The collider hit."},
            {"body", {"RigidBody2D", true}, "Its rigid body, or nil."},
            {"point", {"Vector2"}, "The point hit."},
            {"normal", {"Vector2"}, "The unit normal of the surface hit."},
            {"distance", {"number"}, "The distance from the ray's origin."},
            {"fraction", {"number"}, "The distance as a fraction of the ray's length."},
        };
        for (auto& [name, type, text] : fields) {
            // Made anew for every field, because add receives it by move and it must not be used
            // afterwards.
            LuaApiMember m;
            m.kind = LuaApiMember::Kind::Property;
            m.name = name;
            m.type = type;
            m.text = text;
            // A hit is an ordinary table, so scripts can assign its fields. That changes only
            // their own table and nothing in the simulation.
            m.writable = true;
            api->add("RaycastHit2D", std::move(m));
        }
    }

    using P = Physics2D;
    // An empty tag type for the static Physics2D table; the world is reached through static
    // functions, so no object is needed.
    struct Physics2DLib {};
    // The queries are wrapped in lambdas because their trailing arguments may be left out, and the
    // helpers above supply the same defaults to all of them. IgnoreLayerCollision(1, 2) means
    // true, so the layers pass through each other; passing false makes them collide again.
    LuaClass<Physics2DLib>(state, "Physics2D", "The 2D physics world: its settings, the fixed-step simulation and the queries.")
        .staticProperty<&P::gravity, &P::setGravity>("gravity", "The pull on every dynamic body, units per second squared.")
        .staticProperty<&P::velocityIterations, &P::setVelocityIterations>(
            "velocityIterations", "Solver passes over velocities per step.")
        .staticProperty<&P::positionIterations, &P::setPositionIterations>(
            "positionIterations", "Solver passes over positions per step.")
        .staticProperty<&P::autoSimulation, &P::setAutoSimulation>(
            "autoSimulation", "Whether the world steps every fixed update (else scripts call Simulate).")
        .staticProperty<&P::queriesHitTriggers, &P::setQueriesHitTriggers>(
            "queriesHitTriggers", "Whether queries report triggers.")
        .staticProperty<[] { return double(P::bodyCount()); }>("bodyCount", "The number of bodies in the world.")
        .function<&P::simulate>("Simulate", "seconds", "One step of that many seconds (at most one).")
        .function<[](Vector2 origin, Vector2 direction, std::optional<float> distance, std::optional<double> mask) {
            // With only an origin and a direction the ray runs to kMaxRayDistance over all layers.
            // With a distance of 10 and a mask of 8 it stops after 10 units and considers only the
            // layer of bit 3.
            return P::raycast(origin, direction, distanceOf(distance), maskOf(mask));
        }>("Raycast", "origin, direction, distance, layerMask", "The first collider along the ray, or nil.")
        .function<[](Vector2 origin, Vector2 direction, std::optional<float> distance, std::optional<double> mask) {
            // Uses the same defaults as Raycast, so the two cover the same ray and layers for the
            // same arguments.
            return P::raycastAll(origin, direction, distanceOf(distance), maskOf(mask));
        }>("RaycastAll", "origin, direction, distance, layerMask", "Every collider along the ray, nearest first.")
        .function<[](Vector2 p, std::optional<double> mask) { return P::overlapPoint(p, maskOf(mask)); }>(
            "OverlapPoint", "point, layerMask", "A collider the point lies in, or nil.")
        .function<[](Vector2 p, std::optional<double> mask) { return P::overlapPointAll(p, maskOf(mask)); }>(
            "OverlapPointAll", "point, layerMask", "Every collider the point lies in.")
        .function<[](Vector2 c, float r, std::optional<double> mask) { return P::overlapCircle(c, r, maskOf(mask)); }>(
            "OverlapCircle", "center, radius, layerMask", "A collider the circle overlaps, or nil.")
        .function<[](Vector2 c, float r, std::optional<double> mask) { return P::overlapCircleAll(c, r, maskOf(mask)); }>(
            "OverlapCircleAll", "center, radius, layerMask", "Every collider the circle overlaps.")
        .function<[](Vector2 c, Vector2 size, std::optional<float> angle, std::optional<double> mask) {
            // No angle means 0, a box along the world axes. The angle stands before the mask, so a
            // script that wants only a mask still has to fill its place.
            return P::overlapBox(c, size, angle.value_or(0.0f), maskOf(mask));
        }>("OverlapBox", "center, size, angle, layerMask", "A collider the box (turned by angle degrees) overlaps, or nil.")
        .function<[](Vector2 c, Vector2 size, std::optional<float> angle, std::optional<double> mask) {
            // Keeps the argument order and defaults of OverlapBox, so a script can switch between
            // the two by name alone.
            return P::overlapBoxAll(c, size, angle.value_or(0.0f), maskOf(mask));
        }>("OverlapBoxAll", "center, size, angle, layerMask", "Every collider the box overlaps.")
        .function<[](int a, int b, std::optional<bool> ignore) { P::ignoreLayerCollision(a, b, ignore.value_or(true)); }>(
            "IgnoreLayerCollision", "layerA, layerB, ignore", "Whether the two layers (0 to 31) pass through each other.")
        .function<&P::getIgnoreLayerCollision>("GetIgnoreLayerCollision", "layerA, layerB",
                                                "Whether the two layers pass through each other.");
}

} // namespace nacre
