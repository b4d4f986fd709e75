// The scene graph: owns every scene object, runs the life cycle and defers destruction.
#pragma once

#include "engine/core/SceneObject.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace nacre {

class RoutineScheduler;

class World {
public:
    static World& get();

    // All roots, in creation order.
    std::vector<SceneObject*> roots() const;
    size_t objectCount() const { return m_objects.size(); }
    // The first active object with that name, searching roots in order, depth first.
    SceneObject* find(std::string_view name) const;
    // Visits every object (active or not), parents before children.
    void forEachObject(const std::function<void(SceneObject&)>& visit) const;

    // Deferred to the end of the frame; a second call is ignored.
    void destroy(Object* object);
    // At once: children and components go with it, each with onDisable then onDestroy.
    void destroyImmediate(Object* object);
    // Runs the deferred destructions (the frame loop calls this at the end of each frame).
    void flushDestroyed();
    // Destroys every object not marked to survive scene loads.
    void destroySceneObjects();
    // Destroys everything; for tests and shutdown.
    void clear();

    // Frame phases.
    void runStarts();
    void runUpdates();
    void runLateUpdates();
    void runFixedUpdates();
    void broadcastFocus(bool focus);
    void broadcastPause(bool paused);
    void broadcastQuit();

    RoutineScheduler& routines() { return *m_routines; }

    // While a batch is open, new objects and components wait to wake until the batch closes, so a
    // whole tree is built with its fields before anything of it runs.
    class ActivationBatch {
    public:
        ActivationBatch();
        ~ActivationBatch();
        ActivationBatch(const ActivationBatch&) = delete;
        ActivationBatch& operator=(const ActivationBatch&) = delete;
    };

    // Brings the component's life-cycle state in line with its object and enabled flag.
    void syncComponent(Component& component);
    void syncTree(SceneObject& object);

private:
    friend class SceneObject;
    World();
    ~World();
    void adopt(std::unique_ptr<SceneObject> object);
    std::unique_ptr<SceneObject> release(SceneObject* object);
    void addToUpdates(Behaviour& b);
    void removeFromUpdates(Behaviour& b);
    void destroyComponentNow(Component& component);
    void destroyObjectNow(SceneObject& object);
    template <class F>
    void forEachEnabled(F&& f);

    std::vector<std::unique_ptr<SceneObject>> m_objects;
    std::vector<Behaviour*> m_updates; // holes are null, compacted after each pass
    std::vector<Handle<Behaviour>> m_pendingStart;
    std::vector<Handle<Object>> m_pendingDestroy;
    std::vector<Handle<SceneObject>> m_deferredSync;
    int m_batchDepth = 0;
    int m_iterating = 0;
    std::unique_ptr<RoutineScheduler> m_routines;
};

} // namespace nacre
