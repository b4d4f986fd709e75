// The world over Box2D. The solver checks its inputs with assertions that end the process, so
// every value that reaches it has been checked here first: finite numbers, shapes with area,
// pieces not too far from their body, rays of non-zero length.
#include "engine/physics/Physics2D.h"

#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/PolygonGeometry.h"
#include "engine/physics/RigidBody2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace nacre {

namespace {

// Pieces smaller than this are no shape the solver can simulate.
constexpr float kMinArea = 1e-5f;
// Above the solver's own welding distance, so that it never merges corners of a checked piece.
constexpr float kWeld = 0.6f * b2_linearSlop;
// A massive piece further from its body's origin than this many times the square root of its
// area would lose its rotational inertia to rounding inside the solver.
constexpr float kMaxPieceDistance = 40.0f;
// The messages of the two setters spell this limit out, so they must change with it.
constexpr int kMaxIterations = 100;

// Kept apart from the world so that settings can be made before one exists and outlive its
// deletion. The ignore table is kept symmetric by ignoreLayerCollision.
struct Settings {
    Vector2 gravity{0, -9.81f};
    int velocityIterations = 8;
    int positionIterations = 3;
    bool autoSimulation = true;
    bool queriesHitTriggers = true;
    uint32_t ignore[32] = {}; // bit b of ignore[a]: layers a and b pass through each other
};
Settings g_settings;

// The unsigned remainder maps any int to 0..31, which keeps shifts and table indexes in range: 40
// becomes 8 and -1 becomes 31.
int layerOf(const Collider2D& c) { return int(unsigned(c.sceneObject()->layer()) % 32u); }
int layerIndex(int layer) { return int(unsigned(layer) % 32u); }

// Relies on buildFixtures, which stores the collider's address in the fixtures it makes. The
// collider must therefore outlive its fixtures.
Collider2D* colliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

bool finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

void requireFinite(Vector2 v, const char* what)
{
    if (!finite(v))
        throw std::invalid_argument(std::string(what) + " must be finite numbers");
}

// The two instance ids with the smaller first, so that a pair has one key whichever collider is
// named first.
struct PairKey {
    uint64_t a, b;
    bool operator==(const PairKey&) const = default;
};
struct PairHash {
    // Multiplying first keeps simple id patterns apart: a plain a ^ b would give (1, 2) and (4, 7)
    // the same hash, 3.
    size_t operator()(const PairKey& k) const { return std::hash<uint64_t>()(k.a * 0x9e3779b97f4a7c15ull ^ k.b); }
};
PairKey pairOf(const Collider2D& a, const Collider2D& b)
{
    uint64_t x = a.instanceId(), y = b.instanceId();
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

// Noted during the step and told to listeners afterwards. Handles are used because a listener may
// destroy a collider before its event is reached; the velocities are those at the moment the touch
// began.
struct Event {
    enum Kind { ContactEnter, ContactExit, TriggerEnter, TriggerExit } kind;
    Handle<Collider2D> a, b;
    Vector2 point, normal, velocityA, velocityB; // normal from a towards b
};

// Colliders touch through any of their pieces; they touch as a pair while one piece does.
struct Touch {
    int pieces = 0;
    // Set by the first piece and kept, so that the exit is of the same kind as the enter even if
    // the collider's trigger flag changes in between.
    bool trigger = false;
};

} // namespace

// The solver's world and the scene's part in it. Defined here only: it is the one place that
// touches the colliders' and bodies' simulation state.
class PhysicsWorld final : public b2ContactListener, public b2ContactFilter {
public:
    // Box2D keeps plain pointers to the listener and filter; both are this object, which holds the
    // world as a member.
    PhysicsWorld() : world(b2Vec2(g_settings.gravity.x, g_settings.gravity.y))
    {
        world.SetContactListener(this);
        world.SetContactFilter(this);
    }

    // Replaces Box2D's own filter, so fixture categories, masks and groups play no part. It reads
    // the cached m_layer, which must be set before fixtures are created.
    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override
    {
        return !(g_settings.ignore[colliderOf(fa)->m_layer] >> colliderOf(fb)->m_layer & 1u);
    }
    void BeginContact(b2Contact* contact) override
    {
        Collider2D* a = colliderOf(contact->GetFixtureA());
        Collider2D* b = colliderOf(contact->GetFixtureB());
        Touch& t = touching[pairOf(*a, *b)];
        // A collider of three pieces landing on a floor begins three contacts; the first makes the
        // event and the others only raise the count.
        if (t.pieces++ > 0)
            return;
        t.trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
        Event e{t.trigger ? Event::TriggerEnter : Event::ContactEnter, a, b, {}, {}, {}, {}};
        if (!t.trigger) {
            b2WorldManifold m;
            contact->GetWorldManifold(&m);
            // A manifold has at most two points, and entries past the count are not meaningful.
            // Two points at (0, 0) and (2, 0) give (1, 0).
            int n = contact->GetManifold()->pointCount;
            b2Vec2 p(0, 0);
            for (int i = 0; i < n; ++i)
                p += m.points[i];
            if (n > 0)
                p *= 1.0f / float(n);
            b2Vec2 va = contact->GetFixtureA()->GetBody()->GetLinearVelocityFromWorldPoint(p);
            b2Vec2 vb = contact->GetFixtureB()->GetBody()->GetLinearVelocityFromWorldPoint(p);
            e.point = {p.x, p.y};
            // Box2D's normal points from fixture A to fixture B, which matches the event's a and
            // b.
            e.normal = {m.normal.x, m.normal.y};
            e.velocityA = {va.x, va.y};
            e.velocityB = {vb.x, vb.y};
        }
        events.push_back(std::move(e));
    }
    // Box2D calls this during a step, but also when a touching fixture or body is destroyed. Exits
    // can therefore be queued outside a step, and both colliders must still be alive then.
    void EndContact(b2Contact* contact) override
    {
        Collider2D* a = colliderOf(contact->GetFixtureA());
        Collider2D* b = colliderOf(contact->GetFixtureB());
        auto it = touching.find(pairOf(*a, *b));
        // Other pieces of the pair still touch, or the pair was not recorded: nothing to tell.
        if (it == touching.end() || --it->second.pieces > 0)
            return;
        bool trigger = it->second.trigger;
        touching.erase(it);
        events.push_back({trigger ? Event::TriggerExit : Event::ContactExit, a, b, {}, {}, {}, {}});
    }

    b2World world;
    // Bodies and colliders register themselves through Physics2D. The lists do not own them, so
    // they must be taken out before they are destroyed.
    std::vector<RigidBody2D*> bodies;
    std::vector<Collider2D*> colliders;
    // Colliders with m_pending set, waiting for flushPending; the flag keeps one from being listed
    // twice.
    std::vector<Collider2D*> pending;
    // Filled by the contact callbacks, where Box2D has the world locked and listeners could not
    // change it, and emptied by dispatch.
    std::vector<Event> events;
    std::unordered_map<PairKey, Touch, PairHash> touching;
    // Set while listeners run, so that simulate can refuse to step from within one.
    bool dispatching = false;

    static RigidBody2D* nearestBody(const Collider2D& c);
    void refuse(Collider2D& c, const std::string& why);
    void destroyFixtures(Collider2D& c);
    void buildFixtures(Collider2D& c);
    void detach(Collider2D& c);
    void attach(Collider2D& c);
    void flushPending();
    void markPending(Collider2D& c);
    void syncFromNodes();
    void writeToNodes();
    void dispatch();
    void addBody(RigidBody2D& rb);
    void removeBody(RigidBody2D& rb);
    void removeCollider(Collider2D& c);
    void simulate(float seconds);
    void refilter(int a, int b);
};

namespace {

PhysicsWorld* g_world = nullptr;

// Makes the world on first need. The frame hook is added once per process and reads g_world afresh
// at each call, so it goes on working after reset deletes the world and a later call makes
// another.
PhysicsWorld& world()
{
    if (!g_world) {
        g_world = new PhysicsWorld;
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            Player::addHook(FramePhase::FixedUpdate, [] {
                // A fixed step set longer than a second still steps, a second at a time.
                if (g_settings.autoSimulation && g_world && !(g_world->bodies.empty() && g_world->colliders.empty()))
                    g_world->simulate(std::min(Time::fixedDeltaTime(), 1.0f));
            });
        }
    }
    return *g_world;
}

// Keeps the order of the rest; an item that is not in the list is ignored.
template <class T>
void eraseOne(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Where a node stands for the solver: its world position and its turn about z, scale left out.
bool frameOf(const Node& n, b2Vec2& position, float& angle)
{
    Vector3 p = n.position();
    Vector3 x = n.rotation().rotate({1, 0, 0});
    position.Set(p.x, p.y);
    // The angle is that of the turned x axis: a quarter turn sends (1, 0) to (0, 1), and atan2(1,
    // 0) is pi / 2. The outputs are written even when the result is false, so callers must replace
    // or ignore them then.
    angle = std::atan2(x.y, x.x);
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(angle);
}

// The flag limits the message to one per stretch of bad placement; teleport clears it once the
// place is finite again.
void sayBadPlacement(bool& said, const SceneObject& o)
{
    if (!said)
        Log::error("Failed to move the physics body of '" + o.path() + "': its node's place is not a finite number.");
    said = true;
}

// Puts a body where its node is; a node at no finite place leaves the body where it was.
void teleport(b2Body* body, const Node& n, bool& said)
{
    b2Vec2 p;
    float angle = 0;
    if (!frameOf(n, p, angle))
        return sayBadPlacement(said, *n.sceneObject());
    said = false;
    const b2Transform& now = body->GetTransform();
    // An unmoved body is left alone, so it can stay asleep. The rotation's own angle is compared,
    // as it lies between -pi and pi like frameOf's, whereas the body's GetAngle counts full turns.
    // The tolerance absorbs the trip through sine and cosine.
    if (now.p.x != p.x || now.p.y != p.y || std::fabs(now.q.GetAngle() - angle) > 1e-6f) {
        body->SetTransform(p, angle);
        // SetTransform does not wake a sleeping body, which would otherwise hang where it was put.
        body->SetAwake(true);
    }
}

// The collider's space in its body's: the node's world placement seen from the body's frame.
void placementOf(const Collider2D& c, const b2Transform& body, float out[6])
{
    const Affine& a = c.node().localToWorld();
    float cs = body.q.c, sn = body.q.s;
    // Turns a world vector by the inverse of the body's rotation. For a body turned a quarter, c =
    // 0 and s = 1, so the world's (0, 1) becomes (1, 0).
    auto back = [&](float x, float y, float* to) {
        to[0] = cs * x + sn * y;
        to[1] = -sn * x + cs * y;
    };
    // out holds the image of the collider's x axis, then of its y axis, then of its origin;
    // buildFixtures reads it in that order. The axes keep the node's scale, which the body itself
    // does not have.
    back(a.m[0], a.m[1], out);
    back(a.m[3], a.m[4], out + 2);
    back(a.t.x - body.p.x, a.t.y - body.p.y, out + 4);
}

// The tolerance grows with the value: 1e-5 around zero, about 1e-3 around 100. The negated
// comparison makes a NaN count as a difference.
bool samePlacement(const float a[6], const float b[6])
{
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-5f * (1 + std::fabs(a[i]))))
            return false;
    return true;
}

} // namespace

// Logs once; shapeChanged or a successful build clears the mark. Without it a refused collider
// could repeat its message at every rebuild.
void PhysicsWorld::refuse(Collider2D& c, const std::string& why)
{
    if (c.m_refused)
        return;
    c.m_refused = true;
    Log::error("Failed to add " + c.describe() + " to the physics world: " + why + ".");
}

void PhysicsWorld::destroyFixtures(Collider2D& c)
{
    // Destroying a touching fixture calls EndContact, so a rebuild can queue exit events, followed
    // by new enters in the next step.
    for (b2Fixture* f : c.m_fixtures)
        c.m_body->DestroyFixture(f);
    c.m_fixtures.clear();
}

// The fixtures of an attached collider, from its shape seen through its placement.
void PhysicsWorld::buildFixtures(Collider2D& c)
{
    // The old fixtures go first, so a shape refused below leaves the collider with none rather
    // than with outdated ones.
    destroyFixtures(c);
    ColliderShape shape;
    std::string why;
    if (!c.buildShape(shape, why))
        return refuse(c, why);
    const float* m = c.m_placement;
    auto place = [m](Vector2 v) { return Vector2{m[0] * v.x + m[2] * v.y + m[4], m[1] * v.x + m[3] * v.y + m[5]}; };
    // A negative determinant means the placement flips the shape, as a scale of (-1, 1) does: -1 *
    // 1 - 0 * 0 = -1. Counter-clockwise corners come out clockwise then and are reversed below.
    bool mirrored = m[0] * m[3] - m[2] * m[1] < 0;

    b2FixtureDef def;
    def.density = c.m_density;
    def.friction = c.m_friction;
    def.restitution = c.m_bounciness;
    def.isSensor = c.m_isTrigger;
    def.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    // The reason given if no piece is accepted; tooFar replaces it.
    std::string problem = "its size is zero";
    // The limit scales with the piece: area 1 may lie 40 units away, area 0.01 only 4. Massless
    // pieces add no inertia and are exempt.
    auto tooFar = [&](Vector2 centre, float area) {
        if (def.density > 0 && centre.magnitude() > kMaxPieceDistance * std::sqrt(area)) {
            problem = "it lies too far from its body's origin for its size";
            return true;
        }
        return false;
    };
    // Pieces are judged one by one: a bad one is left out and the others still make fixtures.
    for (auto& piece : shape.polygons) {
        std::vector<Vector2> placed;
        for (auto v : piece)
            placed.push_back(place(v));
        if (mirrored)
            std::reverse(placed.begin(), placed.end());
        if (!polygon::allFinite(placed))
            continue;
        // The hull is taken after placing, because a small scale can bring corners within welding
        // distance of each other. placed is moved from here and must not be used again.
        auto hull = polygon::convexHull(std::move(placed), kWeld);
        float area = hull.size() >= 3 ? polygon::doubleArea(hull) * 0.5f : 0;
        if (hull.size() < 3 || hull.size() > b2_maxPolygonVertices || !(area >= kMinArea))
            continue;
        // The mean of the corners, not the centre of mass; close enough for the distance check.
        Vector2 centre;
        for (auto v : hull)
            centre = centre + v * (1.0f / float(hull.size()));
        if (tooFar(centre, area))
            continue;
        // The corner count was checked against this size above.
        b2Vec2 points[b2_maxPolygonVertices];
        for (size_t i = 0; i < hull.size(); ++i)
            points[i].Set(hull[i].x, hull[i].y);
        b2PolygonShape poly;
        poly.Set(points, int32(hull.size()));
        // CreateFixture copies the shape, so the local one may go out of scope afterwards.
        def.shape = &poly;
        c.m_fixtures.push_back(c.m_body->CreateFixture(&def));
    }
    for (auto& circle : shape.circles) {
        Vector2 centre = place(circle.center);
        // A circle stays a circle: the longer of the two placed axes scales it, so radius 0.5
        // under a scale of (2, 1) becomes 1.
        float radius = circle.radius * std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
        float area = b2_pi * radius * radius;
        if (!finite(centre) || !std::isfinite(radius) || !(area >= kMinArea) || tooFar(centre, area))
            continue;
        b2CircleShape round;
        round.m_p.Set(centre.x, centre.y);
        round.m_radius = radius;
        def.shape = &round;
        c.m_fixtures.push_back(c.m_body->CreateFixture(&def));
    }
    // The set of fixtures has changed, and with it the mass they give the body.
    if (c.m_attached)
        c.m_attached->applyMass();
    // One accepted piece is enough for the collider to count as simulated.
    if (c.m_fixtures.empty())
        return refuse(c, problem);
    c.m_refused = false;
}

// Takes the collider off its body and queues exits for its touches. A static body made for it
// alone is destroyed; a shared one stays and updates its mass. Does nothing on a collider without
// a body.
void PhysicsWorld::detach(Collider2D& c)
{
    if (!c.m_body)
        return;
    destroyFixtures(c);
    if (c.m_ownBody)
        world.DestroyBody(c.m_body);
    else if (c.m_attached)
        c.m_attached->applyMass();
    c.m_body = nullptr;
    c.m_ownBody = false;
    c.m_attached = nullptr;
}

// The nearest enabled rigid body at or above the collider's object.
RigidBody2D* PhysicsWorld::nearestBody(const Collider2D& c)
{
    // A rigid body whose m_body is null is not in the world, so the search goes on with the
    // parent.
    for (Node* n = &c.node(); n; n = n->parent())
        if (auto* rb = n->sceneObject()->getComponent<RigidBody2D>(); rb && rb->m_body)
            return rb;
    return nullptr;
}

// Hangs the collider on the nearest body, else on a static body of its own.
void PhysicsWorld::attach(Collider2D& c)
{
    // Starting from nothing lets attach serve new, moved and reshaped colliders alike.
    detach(c);
    if (RigidBody2D* rb = nearestBody(c)) {
        c.m_body = rb->m_body;
        c.m_attached = rb;
    } else {
        b2BodyDef def;
        def.type = b2_staticBody;
        bool said = false;
        if (!frameOf(c.node(), def.position, def.angle)) {
            sayBadPlacement(said, *c.sceneObject());
            // A collider at no finite place stands at the origin until its node's version changes.
            def.position.SetZero();
            def.angle = 0;
        }
        c.m_body = world.CreateBody(&def);
        c.m_ownBody = true;
    }
    // These come before buildFixtures, which reads the placement, and whose fixtures are filtered
    // by the cached layer. The version is stored so that syncFromNodes does not take the present
    // place for a move.
    c.m_layer = layerOf(c);
    c.m_nodeVersion = c.node().version();
    placementOf(c, c.m_body->GetTransform(), c.m_placement);
    buildFixtures(c);
}

void PhysicsWorld::flushPending()
{
    while (!pending.empty()) {
        // The list is taken out before it is walked, so a collider marked while another is
        // attached joins the next round instead of growing a vector under iteration.
        auto list = std::move(pending);
        pending.clear();
        for (Collider2D* c : list)
            if (c->m_pending) {
                c->m_pending = false;
                attach(*c);
            }
    }
}

void PhysicsWorld::markPending(Collider2D& c)
{
    if (!c.m_pending) {
        c.m_pending = true;
        pending.push_back(&c);
    }
}

// Brings the world in line with the scene: new colliders, nodes moved, scaled or re-layered.
void PhysicsWorld::syncFromNodes()
{
    // The order matters: pending colliders get their bodies first, then bodies follow their nodes,
    // and only then are collider placements measured, since they are relative to the bodies.
    flushPending();
    for (RigidBody2D* rb : bodies) {
        const Node& n = rb->node();
        if (n.version() == rb->m_nodeVersion)
            continue;
        teleport(rb->m_body, n, rb->m_badPlacementSaid);
        // Stored even when the place was refused, so a bad node is tried again only after it
        // changes.
        rb->m_nodeVersion = n.version();
    }
    for (Collider2D* c : colliders) {
        if (!c->m_body)
            continue;
        if (int layer = layerOf(*c); layer != c->m_layer) {
            c->m_layer = layer;
            // Makes Box2D ask ShouldCollide again for contacts that exist already.
            for (b2Fixture* f : c->m_fixtures)
                f->Refilter();
        }
        if (c->node().version() == c->m_nodeVersion)
            continue;
        c->m_nodeVersion = c->node().version();
        // Moved below another body (or away from its own): hang it on the nearest one again.
        if (nearestBody(*c) != c->m_attached) {
            // attach also refreshes the layer, version and placement, so the rest of the loop is
            // not needed.
            attach(*c);
            continue;
        }
        // A collider's own static body follows the node, so a plain move leaves the placement as
        // it was.
        if (c->m_ownBody) {
            bool said = false;
            teleport(c->m_body, c->node(), said);
        }
        float placement[6];
        placementOf(*c, c->m_body->GetTransform(), placement);
        // A collider that moved together with its body has a new node version but the same
        // placement. Keeping its fixtures then keeps its contacts, which a rebuild would end and
        // begin again.
        if (!samePlacement(placement, c->m_placement)) {
            std::copy(placement, placement + 6, c->m_placement);
            buildFixtures(*c);
        }
    }
}

// Bodies the simulation moved put their nodes where they are now.
void PhysicsWorld::writeToNodes()
{
    // Static bodies are skipped: they follow their nodes and are not moved by the solver.
    for (RigidBody2D* rb : bodies) {
        if (rb->m_type == BodyType2D::Static)
            continue;
        Node& n = rb->node();
        b2Body* body = rb->m_body;
        const b2Transform& xf = body->GetTransform();
        float angle = xf.q.GetAngle();
        b2Vec2 was;
        float wasAngle = 0;
        bool known = frameOf(n, was, wasAngle);
        if (!std::isfinite(xf.p.x) || !std::isfinite(xf.p.y) || !std::isfinite(angle)) {
            // Never hand the scene a place that is no number: the body starts again where its node is.
            if (known) {
                body->SetTransform(was, wasAngle);
                body->SetLinearVelocity(b2Vec2(0, 0));
                body->SetAngularVelocity(0);
            }
            continue;
        }
        // The remainder treats pi and -pi as the same direction, which a plain difference would
        // see as a full turn. A node at no finite place counts as turned, so both parts are
        // written.
        bool turned = !known || std::fabs(std::remainder(wasAngle - angle, 2 * b2_pi)) > 1e-6f;
        if (known && was.x == xf.p.x && was.y == xf.p.y && !turned)
            continue;
        // The solver knows no depth, so the node keeps its own z.
        n.setPosition({xf.p.x, xf.p.y, n.position().z});
        if (turned) {
            Quaternion q = Quaternion::euler({0, 0, angle * (180.0f / b2_pi)});
            // The wanted world rotation is expressed under the parent: parent rotation times local
            // rotation must give q.
            n.setLocalRotation(n.parent() ? n.parent()->rotation().inverse() * q : q);
        }
        // Writing to the node changed its version. Recording it here, and for the colliders on the
        // body below, keeps the next syncFromNodes from taking the solver's own result for a move
        // made by the scene.
        rb->m_nodeVersion = n.version();
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            colliderOf(f)->m_nodeVersion = colliderOf(f)->node().version();
    }
}

void PhysicsWorld::dispatch()
{
    // Clears the flag even if an exception leaves the loop; otherwise later steps would be
    // refused.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{dispatching};
    dispatching = true;
    // Exits that the listeners cause (a collider disabled) are told in a further round.
    for (int round = 0; round < 4 && !events.empty(); ++round) {
        // Listeners may queue events while this list is walked, so it is separated from the
        // member. Events left after the fourth round wait for the next dispatch.
        auto list = std::move(events);
        events.clear();
        for (const Event& e : list) {
            bool enter = e.kind == Event::ContactEnter || e.kind == Event::TriggerEnter;
            if (e.kind == Event::ContactEnter || e.kind == Event::ContactExit) {
                // The handles are looked up again for each side, because the first listener may
                // have destroyed the other collider. The stored normal runs from a to b, so a
                // hears it negated: with a below b it is (0, 1), and a gets (0, -1), pointing from
                // the other towards itself. Exits carry no point, normal or velocities.
                if (Collider2D* a = e.a.get())
                    (enter ? a->onContactEnter : a->onContactExit)
                        .invoke(Contact2D{e.a, e.b, e.point, e.normal * -1.0f, e.velocityA - e.velocityB});
                if (Collider2D* b = e.b.get())
                    (enter ? b->onContactEnter : b->onContactExit)
                        .invoke(Contact2D{e.b, e.a, e.point, e.normal, e.velocityB - e.velocityA});
            } else {
                // The argument is null when the other collider has been destroyed.
                if (Collider2D* a = e.a.get())
                    (enter ? a->onTriggerEnter : a->onTriggerExit).invoke(e.b.get());
                if (Collider2D* b = e.b.get())
                    (enter ? b->onTriggerEnter : b->onTriggerExit).invoke(e.a.get());
            }
        }
    }
}

void PhysicsWorld::addBody(RigidBody2D& rb)
{
    b2BodyDef def;
    def.type = rb.m_type == BodyType2D::Dynamic     ? b2_dynamicBody
               : rb.m_type == BodyType2D::Kinematic ? b2_kinematicBody
                                                    : b2_staticBody;
    rb.m_badPlacementSaid = false;
    if (!frameOf(rb.node(), def.position, def.angle)) {
        sayBadPlacement(rb.m_badPlacementSaid, *rb.sceneObject());
        def.position.SetZero();
        def.angle = 0;
    }
    def.linearVelocity.Set(rb.m_velocity.x, rb.m_velocity.y);
    // Components speak in degrees, Box2D in radians: 90 becomes about 1.571.
    def.angularVelocity = rb.m_angularVelocity * (b2_pi / 180.0f);
    def.linearDamping = rb.m_linearDamping;
    def.angularDamping = rb.m_angularDamping;
    def.gravityScale = rb.m_gravityScale;
    def.fixedRotation = rb.m_fixedRotation;
    def.bullet = rb.m_bullet;
    def.allowSleep = rb.m_sleepingAllowed;
    def.userData.pointer = reinterpret_cast<uintptr_t>(&rb);
    rb.m_body = world.CreateBody(&def);
    rb.m_nodeVersion = rb.node().version();
    bodies.push_back(&rb);
    // Colliders at and below the body now move with it (or with a nearer body below it).
    std::vector<Node*> stack{&rb.node()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // A collider with neither a body nor the pending mark is not in the world and is left
        // alone. The walk also goes below nearer bodies; nearestBody sorts out later who belongs
        // to whom.
        for (Collider2D* c : n->sceneObject()->getComponents<Collider2D>())
            if (c->m_body || c->m_pending)
                markPending(*c);
        for (Node* child : n->children())
            stack.push_back(child);
    }
}

void PhysicsWorld::removeBody(RigidBody2D& rb)
{
    for (Collider2D* c : colliders)
        if (c->m_attached == &rb) {
            // The fixtures go with the body; the collider finds another body before the next step.
            c->m_fixtures.clear();
            c->m_body = nullptr;
            c->m_attached = nullptr;
            markPending(*c);
        }
    // Box2D destroys the fixtures along with the body and calls EndContact for their touches, so
    // the exits are queued here. The colliders' pointers were cleared above because they would
    // dangle afterwards.
    world.DestroyBody(rb.m_body);
    rb.m_body = nullptr;
    eraseOne(bodies, &rb);
}

void PhysicsWorld::removeCollider(Collider2D& c)
{
    // Without this the next flush would attach a collider that has left the world.
    if (c.m_pending) {
        c.m_pending = false;
        eraseOne(pending, &c);
    }
    detach(c);
    eraseOne(colliders, &c);
}

// One step: scene to solver, targets turned into velocities, the solver, solver to scene, then the
// events. Listeners come last so that they find the nodes in place and may change the world.
void PhysicsWorld::simulate(float seconds)
{
    if (dispatching)
        throw std::logic_error("the physics world cannot step inside a contact or trigger callback");
    syncFromNodes();
    // Kinematic moves: the velocity that arrives in this step, given back afterwards.
    struct Move {
        RigidBody2D* body;
        b2Vec2 velocity;
        float spin;
    };
    std::vector<Move> moves;
    for (RigidBody2D* rb : bodies) {
        if (!rb->m_hasMove && !rb->m_hasTurn)
            continue;
        b2Body* b = rb->m_body;
        moves.push_back({rb, b->GetLinearVelocity(), b->GetAngularVelocity()});
        if (rb->m_hasMove) {
            b2Vec2 to(rb->m_moveTarget.x, rb->m_moveTarget.y);
            // Distance over time: a target 1 unit away with a step of 0.02 seconds needs 50 units
            // per second.
            b->SetLinearVelocity((1.0f / seconds) * (to - b->GetPosition()));
        }
        if (rb->m_hasTurn) {
            // The remainder picks the shorter way round: from 350 to 10 degrees it turns +20, not
            // -340.
            float turn = std::remainder(rb->m_turnTarget * (b2_pi / 180.0f) - b->GetAngle(), 2 * b2_pi);
            b->SetAngularVelocity(turn / seconds);
        }
        // A target holds for one step; a further move has to be asked for again.
        rb->m_hasMove = rb->m_hasTurn = false;
    }
    world.Step(seconds, g_settings.velocityIterations, g_settings.positionIterations);
    // Given back before the listeners run, so they see the body's own velocity and not that of the
    // move. Nothing since the step could have removed a body from the list.
    for (auto& m : moves) {
        m.body->m_body->SetLinearVelocity(m.velocity);
        m.body->m_body->SetAngularVelocity(m.spin);
    }
    writeToNodes();
    dispatch();
}

// Re-examines the contacts of colliders on either layer after the ignore table has changed.
void PhysicsWorld::refilter(int a, int b)
{
    for (Collider2D* c : colliders)
        if (c->m_layer == a || c->m_layer == b)
            for (b2Fixture* f : c->m_fixtures)
                f->Refilter();
}

namespace {

bool accepts(const Collider2D* c, b2Fixture* f, uint32_t mask)
{
    // Uses the object's current layer, not the cached one, so a layer change counts in queries
    // without a step. A mask of 8 accepts layer 3.
    return (mask >> layerOf(*c) & 1u) && (g_settings.queriesHitTriggers || !f->IsSensor());
}

struct RayCallback final : b2RayCastCallback {
    struct Hit {
        Collider2D* collider = nullptr;
        b2Vec2 point, normal;
        float fraction = 1;
    };
    uint32_t mask = Physics2D::kAllLayers;
    bool all = false;
    Hit nearest;
    std::vector<Hit> hits; // with all
    float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        Collider2D* c = colliderOf(f);
        // Returning -1 makes Box2D pass over this fixture without shortening the ray.
        if (!accepts(c, f, mask))
            return -1;
        if (!all) {
            // The solver clips the ray to each report, so the last one is the nearest.
            nearest = {c, point, normal, fraction};
            return fraction;
        }
        // A collider of several pieces is hit once, where it is nearest.
        auto same = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.collider == c; });
        if (same == hits.end())
            hits.push_back({c, point, normal, fraction});
        else if (fraction < same->fraction)
            *same = {c, point, normal, fraction};
        // Leaves the ray at full length, so fixtures behind this one are reported too.
        return 1;
    }
    // The ray's length once checked and clipped; zero when it can hit nothing.
    float cast(Vector2 origin, Vector2 direction, float distance)
    {
        requireFinite(origin, "the ray's origin");
        requireFinite(direction, "the ray's direction");
        if (std::isnan(distance))
            throw std::invalid_argument("the ray's distance must be a number");
        float length = direction.magnitude();
        // Also turns an infinite distance into the longest ray allowed.
        distance = std::min(distance, Physics2D::kMaxRayDistance);
        if (!g_world || !(length > 0) || !(distance > 0))
            return 0;
        // Attaches pending colliders but does not read moved nodes, so bodies are hit where the
        // last step or sync left them.
        g_world->flushPending();
        // The direction need not be of unit length: (0, 2) with a distance of 10 adds (0, 2) * 5 =
        // (0, 10).
        Vector2 end = origin + direction * (distance / length);
        g_world->world.RayCast(this, b2Vec2(origin.x, origin.y), b2Vec2(end.x, end.y));
        return distance;
    }
    // distance must be the clipped one that cast returned, since the fraction is measured along
    // that ray.
    static RaycastHit2D result(const Hit& h, float distance)
    {
        return {h.collider, {h.point.x, h.point.y}, {h.normal.x, h.normal.y}, h.fraction * distance, h.fraction};
    }
};

struct OverlapCallback final : b2QueryCallback {
    uint32_t mask = Physics2D::kAllLayers;
    bool all = false;
    const b2Shape* shape = nullptr; // null: a point test at `point`
    b2Transform transform;
    b2Vec2 point;
    std::vector<Collider2D*> found;
    bool ReportFixture(b2Fixture* f) override
    {
        Collider2D* c = colliderOf(f);
        // A collider already found through another piece is not listed twice.
        if (!accepts(c, f, mask) || std::find(found.begin(), found.end(), c) != found.end())
            return true;
        // Box2D offers fixtures whose bounding boxes meet the query's, so the exact shapes are
        // tested here. Child 0 is the whole shape for the polygons and circles that buildFixtures
        // makes.
        bool inside = shape ? b2TestOverlap(shape, 0, f->GetShape(), 0, transform, f->GetBody()->GetTransform())
                            : f->TestPoint(point);
        if (inside)
            found.push_back(c);
        // False ends the query, which the single-result forms want after their first match.
        return all || !inside;
    }
};

std::vector<Collider2D*> overlap(OverlapCallback& cb, const b2AABB& box)
{
    if (!g_world)
        return {};
    // As with rays, waiting colliders are attached first, but moved nodes are not read.
    g_world->flushPending();
    g_world->world.QueryAABB(&cb, box);
    return std::move(cb.found);
}

std::vector<Collider2D*> overlapPointQuery(Vector2 p, uint32_t mask, bool all)
{
    requireFinite(p, "the point");
    OverlapCallback cb;
    cb.mask = mask;
    cb.all = all;
    cb.point.Set(p.x, p.y);
    b2AABB box;
    // A box of no size still meets the bounding boxes that contain the point.
    box.lowerBound = cb.point;
    box.upperBound = cb.point;
    return overlap(cb, box);
}

std::vector<Collider2D*> overlapCircleQuery(Vector2 centre, float radius, uint32_t mask, bool all)
{
    requireFinite(centre, "the circle's centre");
    if (!(std::isfinite(radius) && radius > 0))
        throw std::invalid_argument("the circle's radius must be above zero");
    b2CircleShape circle;
    // The circle is centred on its own origin; the transform below puts it in the world.
    circle.m_radius = radius;
    OverlapCallback cb;
    cb.mask = mask;
    cb.all = all;
    cb.shape = &circle;
    cb.transform.Set(b2Vec2(centre.x, centre.y), 0);
    b2AABB box;
    box.lowerBound.Set(centre.x - radius, centre.y - radius);
    box.upperBound.Set(centre.x + radius, centre.y + radius);
    return overlap(cb, box);
}

std::vector<Collider2D*> overlapBoxQuery(Vector2 centre, Vector2 size, float angle, uint32_t mask, bool all)
{
    requireFinite(centre, "the box's centre");
    if (!(std::isfinite(size.x) && std::isfinite(size.y) && size.x > 0 && size.y > 0))
        throw std::invalid_argument("the box's size must be above zero in both directions");
    if (!std::isfinite(angle))
        throw std::invalid_argument("the box's angle must be a finite number");
    b2PolygonShape shape;
    // SetAsBox takes half extents.
    shape.SetAsBox(size.x * 0.5f, size.y * 0.5f);
    OverlapCallback cb;
    cb.mask = mask;
    cb.all = all;
    cb.shape = &shape;
    cb.transform.Set(b2Vec2(centre.x, centre.y), angle * (b2_pi / 180.0f));
    b2AABB box;
    // The bounds of the turned box: a 2 by 2 box at 45 degrees reaches about 1.41 from its centre
    // instead of 1.
    shape.ComputeAABB(&box, cb.transform, 0);
    return overlap(cb, box);
}

} // namespace

RigidBody2D* RaycastHit2D::body() const
{
    // Null when the collider has been destroyed since the cast; attachedBody is null for one that
    // stands on its own.
    Collider2D* c = collider.get();
    return c ? c->attachedBody() : nullptr;
}

Vector2 Physics2D::gravity() { return g_settings.gravity; }

void Physics2D::setGravity(Vector2 g)
{
    requireFinite(g, "the gravity");
    g_settings.gravity = g;
    if (g_world) {
        g_world->world.SetGravity(b2Vec2(g.x, g.y));
        // Sleeping bodies are not integrated and would not feel the new gravity until something
        // touched them.
        for (RigidBody2D* rb : g_world->bodies)
            rb->m_body->SetAwake(true);
    }
}

int Physics2D::velocityIterations() { return g_settings.velocityIterations; }
int Physics2D::positionIterations() { return g_settings.positionIterations; }

void Physics2D::setVelocityIterations(int n)
{
    if (n < 1 || n > kMaxIterations)
        throw std::invalid_argument("the velocity iterations must be 1 to 100");
    g_settings.velocityIterations = n;
}

void Physics2D::setPositionIterations(int n)
{
    if (n < 1 || n > kMaxIterations)
        throw std::invalid_argument("the position iterations must be 1 to 100");
    g_settings.positionIterations = n;
}

bool Physics2D::autoSimulation() { return g_settings.autoSimulation; }
// Affects the FixedUpdate hook only; Physics2D::simulate steps either way.
void Physics2D::setAutoSimulation(bool on) { g_settings.autoSimulation = on; }
bool Physics2D::queriesHitTriggers() { return g_settings.queriesHitTriggers; }
void Physics2D::setQueriesHitTriggers(bool on) { g_settings.queriesHitTriggers = on; }

void Physics2D::ignoreLayerCollision(int a, int b, bool ignore)
{
    a = layerIndex(a);
    b = layerIndex(b);
    if (ignore) {
        // Both directions are written, as ShouldCollide looks up one of them and Box2D may pass
        // the fixtures in either order.
        g_settings.ignore[a] |= 1u << b;
        g_settings.ignore[b] |= 1u << a;
    } else {
        g_settings.ignore[a] &= ~(1u << b);
        g_settings.ignore[b] &= ~(1u << a);
    }
    // Pairs already in contact are filtered again as well, not just new ones.
    if (g_world)
        g_world->refilter(a, b);
}

bool Physics2D::getIgnoreLayerCollision(int a, int b) { return g_settings.ignore[layerIndex(a)] >> layerIndex(b) & 1u; }

void Physics2D::simulate(float seconds)
{
    // The upper limit matches the one-second cap in the FixedUpdate hook.
    if (!(std::isfinite(seconds) && seconds > 0 && seconds <= 1))
        throw std::invalid_argument("a simulation step must be above zero and at most one second");
    world().simulate(seconds);
}

std::optional<RaycastHit2D> Physics2D::raycast(Vector2 origin, Vector2 direction, float distance, uint32_t layerMask)
{
    RayCallback cb;
    cb.mask = layerMask;
    float length = cb.cast(origin, direction, distance);
    // Null when nothing was hit and also when cast stopped early, for want of a world, direction
    // or distance.
    if (!cb.nearest.collider)
        return std::nullopt;
    return RayCallback::result(cb.nearest, length);
}

std::vector<RaycastHit2D> Physics2D::raycastAll(Vector2 origin, Vector2 direction, float distance, uint32_t layerMask)
{
    RayCallback cb;
    cb.mask = layerMask;
    cb.all = true;
    float length = cb.cast(origin, direction, distance);
    // Box2D reports fixtures in no particular order along the ray.
    std::sort(cb.hits.begin(), cb.hits.end(), [](const auto& a, const auto& b) { return a.fraction < b.fraction; });
    std::vector<RaycastHit2D> out;
    out.reserve(cb.hits.size());
    for (auto& h : cb.hits)
        out.push_back(RayCallback::result(h, length));
    return out;
}

Collider2D* Physics2D::overlapPoint(Vector2 point, uint32_t layerMask)
{
    // With several colliders at the point, the result is whichever Box2D reports first, not the
    // nearest or topmost.
    auto found = overlapPointQuery(point, layerMask, false);
    return found.empty() ? nullptr : found.front();
}

std::vector<Collider2D*> Physics2D::overlapPointAll(Vector2 point, uint32_t layerMask)
{
    return overlapPointQuery(point, layerMask, true);
}

Collider2D* Physics2D::overlapCircle(Vector2 center, float radius, uint32_t layerMask)
{
    auto found = overlapCircleQuery(center, radius, layerMask, false);
    return found.empty() ? nullptr : found.front();
}

std::vector<Collider2D*> Physics2D::overlapCircleAll(Vector2 center, float radius, uint32_t layerMask)
{
    return overlapCircleQuery(center, radius, layerMask, true);
}

Collider2D* Physics2D::overlapBox(Vector2 center, Vector2 size, float angle, uint32_t layerMask)
{
    auto found = overlapBoxQuery(center, size, angle, layerMask, false);
    return found.empty() ? nullptr : found.front();
}

std::vector<Collider2D*> Physics2D::overlapBoxAll(Vector2 center, Vector2 size, float angle, uint32_t layerMask)
{
    return overlapBoxQuery(center, size, angle, layerMask, true);
}

size_t Physics2D::bodyCount() { return g_world ? g_world->bodies.size() : 0; }

void Physics2D::reset()
{
    g_settings = Settings{};
    // A world with members is kept, because their components hold pointers to its bodies and
    // fixtures.
    if (g_world && g_world->bodies.empty() && g_world->colliders.empty()) {
        delete g_world;
        g_world = nullptr;
    }
}

void Physics2D::addBody(RigidBody2D& rb) { world().addBody(rb); }

void Physics2D::removeBody(RigidBody2D& rb)
{
    // A null m_body means the component is not in the world, so there is nothing to take out.
    if (g_world && rb.m_body)
        g_world->removeBody(rb);
}

void Physics2D::addCollider(Collider2D& c)
{
    PhysicsWorld& w = world();
    w.colliders.push_back(&c);
    // Fixtures are made at the next flush, not here, so a collider enabled before the rigid body
    // above it still finds that body.
    w.markPending(c);
}

void Physics2D::removeCollider(Collider2D& c)
{
    if (g_world)
        g_world->removeCollider(c);
}

void Physics2D::reshape(Collider2D& c)
{
    // A collider outside the world needs no rebuild: enabling it builds its shape from the current
    // fields.
    if (g_world && (c.m_body || c.m_pending))
        g_world->markPending(c);
}

void Physics2D::flush()
{
    if (g_world)
        g_world->flushPending();
}

bool Physics2D::isTouching(const Collider2D& a, const Collider2D& b)
{
    // Trigger overlaps count as well. The table follows the contact callbacks, so a collider moved
    // since the last step still gives the old answer.
    return g_world && g_world->touching.count(pairOf(a, b)) > 0;
}

} // namespace nacre
