// The 2D physics world: its settings (gravity, iterations, which layers collide), the fixed-step
// simulation run in the frame's fixed update, and the queries (raycasts and overlaps). Units are
// world units; the solver is tuned for moving objects of 0.1 to 10 units.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Object.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nacre {

class Collider2D;
class RigidBody2D;

struct RaycastHit2D {
    Handle<Collider2D> collider;
    Vector2 point;
    Vector2 normal;       // of the surface hit, unit
    float distance = 0;   // from the ray's origin
    float fraction = 0;   // of the ray's length
    RigidBody2D* body() const;
};

class Physics2D {
public:
    static constexpr uint32_t kAllLayers = 0xffffffffu;
    // Longest ray a query follows; "no limit" means this.
    static constexpr float kMaxRayDistance = 1e6f;

    static Vector2 gravity();
    static void setGravity(Vector2 g);
    static int velocityIterations();
    static void setVelocityIterations(int n);
    static int positionIterations();
    static void setPositionIterations(int n);
    // On by default: the world steps once per fixed update. Off: scripts call simulate().
    static bool autoSimulation();
    static void setAutoSimulation(bool on);
    // Whether queries report triggers.
    static bool queriesHitTriggers();
    static void setQueriesHitTriggers(bool on);
    // Layers are 0 to 31 (a layer number outside is taken modulo 32).
    static void ignoreLayerCollision(int a, int b, bool ignore = true);
    static bool getIgnoreLayerCollision(int a, int b);

    // One step of the given seconds (positive, at most one). Refused inside a contact callback.
    static void simulate(float seconds);

    // The first collider along the ray; a ray starting inside a collider does not hit it.
    static std::optional<RaycastHit2D> raycast(Vector2 origin, Vector2 direction, float distance = kMaxRayDistance,
                                               uint32_t layerMask = kAllLayers);
    // Every collider along the ray, nearest first, each once.
    static std::vector<RaycastHit2D> raycastAll(Vector2 origin, Vector2 direction, float distance = kMaxRayDistance,
                                                uint32_t layerMask = kAllLayers);
    static Collider2D* overlapPoint(Vector2 point, uint32_t layerMask = kAllLayers);
    static std::vector<Collider2D*> overlapPointAll(Vector2 point, uint32_t layerMask = kAllLayers);
    static Collider2D* overlapCircle(Vector2 center, float radius, uint32_t layerMask = kAllLayers);
    static std::vector<Collider2D*> overlapCircleAll(Vector2 center, float radius, uint32_t layerMask = kAllLayers);
    // A box of the given size turned by angle degrees about its centre.
    static Collider2D* overlapBox(Vector2 center, Vector2 size, float angle = 0, uint32_t layerMask = kAllLayers);
    static std::vector<Collider2D*> overlapBoxAll(Vector2 center, Vector2 size, float angle = 0,
                                                  uint32_t layerMask = kAllLayers);

    static size_t bodyCount();
    // Settings back to their defaults; for tests, once the world has been cleared.
    static void reset();

private:
    friend class Collider2D;
    friend class RigidBody2D;
    static void addBody(RigidBody2D& body);
    static void removeBody(RigidBody2D& body);
    static void addCollider(Collider2D& collider);
    static void removeCollider(Collider2D& collider);
    // The collider's shape fields changed: rebuilt before the next step or query.
    static void reshape(Collider2D& collider);
    // Attaches colliders waiting for a body and rebuilds changed shapes.
    static void flush();
    static bool isTouching(const Collider2D& a, const Collider2D& b);
};

} // namespace nacre
