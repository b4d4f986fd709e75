/*
 * Keeps the scene's objects in one flat owning list and drives their components from awake to
 * destruction. The sync functions compare the state a component should have with the flags
 * recorded on it and call the hooks that close the gap. Behaviours that become enabled enter the
 * update list, but receive updates only once runStarts has started them. Destruction is queued by
 * destroy and carried out by flushDestroyed. Hooks may create, disable or destroy objects, so much
 * of the code works on handles, snapshots and flags set before the call.
 */
#include "engine/core/World.h"

#include "engine/core/Log.h"
#include "engine/core/Routine.h"

#include <algorithm>
#include <exception>

namespace nacre {

namespace {

// Every hook runs through here: a throwing component is logged and the frame goes on.
template <class F>
void guarded(Component& c, const char* hook, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        SceneObject* o = c.sceneObject();
        Log::error(std::string("Failed to run ") + hook + " of '" + (o ? o->path() : std::string("?")) +
                   "': " + e.what());
    }
}

void collectSubtree(SceneObject& o, std::vector<SceneObject*>& out)
{
    out.push_back(&o);
    for (Node* c : o.node().children())
        collectSubtree(*c->sceneObject(), out);
}

} // namespace

World& World::get()
{
    // Never destroyed: shutdown clears it explicitly, so no component outlives the log at exit.
    static World* world = new World();
    return *world;
}

World::World() : m_routines(std::make_unique<RoutineScheduler>()) {}

World::~World() = default;

void World::adopt(std::unique_ptr<SceneObject> object)
{
    object->m_worldIndex = m_objects.size();
    m_objects.push_back(std::move(object));
}

// Removes without shifting the list by moving the last object into the gap: with four objects,
// releasing index 1 puts the object from index 3 there and rewrites its index. Returns null when
// the object is not held here.
std::unique_ptr<SceneObject> World::release(SceneObject* object)
{
    size_t i = object->m_worldIndex;
    if (i >= m_objects.size() || m_objects[i].get() != object)
        return nullptr;
    std::unique_ptr<SceneObject> owned = std::move(m_objects[i]);
    if (i + 1 != m_objects.size()) {
        m_objects[i] = std::move(m_objects.back());
        m_objects[i]->m_worldIndex = i;
    }
    m_objects.pop_back();
    return owned;
}

std::vector<SceneObject*> World::roots() const
{
    std::vector<SceneObject*> out;
    for (auto& o : m_objects)
        if (!o->node().parent())
            out.push_back(o.get());
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->instanceId() < b->instanceId(); });
    return out;
}

namespace {
SceneObject* findIn(SceneObject& o, std::string_view name)
{
    if (!o.activeInHierarchy())
        return nullptr;
    // An object pending destruction is not returned itself, but the search still goes on into its
    // children; an inactive one hides its whole subtree.
    if (o.name() == name && !o.destroyPending())
        return &o;
    for (Node* c : o.node().children())
        if (SceneObject* hit = findIn(*c->sceneObject(), name))
            return hit;
    return nullptr;
}

void visitTree(SceneObject& o, const std::function<void(SceneObject&)>& visit)
{
    visit(o);
    for (Node* c : o.node().children())
        visitTree(*c->sceneObject(), visit);
}
} // namespace

SceneObject* World::find(std::string_view name) const
{
    for (SceneObject* r : roots())
        if (SceneObject* hit = findIn(*r, name))
            return hit;
    return nullptr;
}

void World::forEachObject(const std::function<void(SceneObject&)>& visit) const
{
    for (SceneObject* r : roots())
        visitTree(*r, visit);
}

World::ActivationBatch::ActivationBatch() { ++World::get().m_batchDepth; }

World::ActivationBatch::~ActivationBatch()
{
    World& w = World::get();
    // Batches nest, and the outermost one drains the queue. With the depth back at zero, the syncs
    // below act at once instead of queueing again.
    if (--w.m_batchDepth > 0)
        return;
    auto pending = std::move(w.m_deferredSync);
    w.m_deferredSync.clear();
    for (auto& h : pending) {
        if (SceneObject* o = h.get()) {
            std::vector<Component*> comps;
            for (auto& c : o->m_components)
                comps.push_back(c.get());
            for (Component* c : comps)
                w.syncComponent(*c);
        }
    }
}

void World::syncComponent(Component& c)
{
    SceneObject* o = c.m_owner;
    if (!o || c.m_destroyCalled)
        return;
    if (m_batchDepth > 0) {
        // Compares with the last entry only, so components added in a row to one object queue it
        // once. Objects A, A, B, A leave A, B, A; the later sync calls a hook only if the state
        // has changed since.
        if (m_deferredSync.empty() || !(m_deferredSync.back() == Handle<SceneObject>(o)))
            m_deferredSync.emplace_back(o);
        return;
    }
    // Outlives the component: a hook may destroy c, and then life->object is null and c must not
    // be touched.
    auto life = c.life();
    if (o->activeInHierarchy() && !c.m_awoken) {
        c.m_awoken = true;
        guarded(c, "awake", [&] { c.awake(); });
        if (!life->object)
            return;
    }
    bool want = o->activeInHierarchy() && c.enabled() && !c.destroyPending();
    if (want && !c.m_enabledState) {
        // Set before the hook runs, so a sync triggered from inside onEnable does not call it
        // again.
        c.m_enabledState = true;
        if (auto* b = dynamic_cast<Behaviour*>(&c)) {
            addToUpdates(*b);
            if (!b->m_started)
                m_pendingStart.emplace_back(b);
        }
        guarded(c, "onEnable", [&] { c.onEnable(); });
    } else if (!want && c.m_enabledState) {
        c.m_enabledState = false;
        if (auto* b = dynamic_cast<Behaviour*>(&c))
            removeFromUpdates(*b);
        guarded(c, "onDisable", [&] { c.onDisable(); });
    }
}

void World::syncTree(SceneObject& o)
{
    if (m_batchDepth > 0) {
        // Closing the batch syncs each queued object's own components, not its children, so the
        // whole subtree is queued here.
        std::vector<SceneObject*> all;
        collectSubtree(o, all);
        for (SceneObject* s : all)
            m_deferredSync.emplace_back(s);
        return;
    }
    Handle<SceneObject> keep(&o);
    std::vector<Component*> comps;
    for (auto& c : o.m_components)
        comps.push_back(c.get());
    std::vector<Handle<Component>> handles(comps.begin(), comps.end());
    for (auto& h : handles)
        if (Component* c = h.get())
            syncComponent(*c);
    if (!keep)
        return;
    std::vector<Handle<SceneObject>> children;
    for (Node* c : o.node().children())
        children.emplace_back(c->sceneObject());
    for (auto& h : children)
        if (SceneObject* c = h.get())
            syncTree(*c);
}

void World::addToUpdates(Behaviour& b)
{
    if (b.m_updateIndex >= 0)
        return;
    b.m_updateIndex = int(m_updates.size());
    m_updates.push_back(&b);
}

void World::removeFromUpdates(Behaviour& b)
{
    if (b.m_updateIndex < 0)
        return;
    // Leaves a hole instead of erasing, because a pass may be walking the list by index and the
    // other behaviours' stored indices must stay valid.
    m_updates[size_t(b.m_updateIndex)] = nullptr;
    b.m_updateIndex = -1;
}

template <class F>
void World::forEachEnabled(F&& f)
{
    ++m_iterating;
    // Fixing the count here makes behaviours added during the pass wait for the next one.
    size_t n = m_updates.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = m_updates[i];
        if (b && b->m_started)
            f(*b);
    }
    // Compacts only when the outermost pass ends, since moving entries would upset an outer pass.
    // [A, null, C] becomes [A, C], and C's index changes from 2 to 1.
    if (--m_iterating == 0) {
        size_t out = 0;
        for (size_t i = 0; i < m_updates.size(); ++i) {
            if (Behaviour* b = m_updates[i]) {
                b->m_updateIndex = int(out);
                m_updates[out++] = b;
            }
        }
        m_updates.resize(out);
    }
}

void World::runStarts()
{
    // Behaviours enabled by a start run their start in the same pass.
    for (int round = 0; round < 16 && !m_pendingStart.empty(); ++round) {
        // Each round takes the queue whole, so starts queued meanwhile fall to the next round;
        // after 16 rounds the rest waits for the next call.
        auto pending = std::move(m_pendingStart);
        m_pendingStart.clear();
        for (auto& h : pending) {
            Behaviour* b = h.get();
            // Enabling, disabling and enabling again before the start queues a behaviour twice;
            // the started flag drops the second entry. One that is disabled now is queued anew
            // when next enabled.
            if (!b || b->m_started || !b->m_enabledState)
                continue;
            b->m_started = true;
            guarded(*b, "start", [&] { b->start(); });
        }
    }
}

void World::runUpdates()
{
    forEachEnabled([](Behaviour& b) { guarded(b, "update", [&] { b.update(); }); });
}

void World::runLateUpdates()
{
    forEachEnabled([](Behaviour& b) { guarded(b, "lateUpdate", [&] { b.lateUpdate(); }); });
}

void World::runFixedUpdates()
{
    forEachEnabled([](Behaviour& b) { guarded(b, "fixedUpdate", [&] { b.fixedUpdate(); }); });
}

namespace {
template <class F>
void broadcast(World& w, F&& f)
{
    // Targets are gathered before the first call, because a callback may change the tree. Activity
    // is checked while gathering, not again before each call.
    std::vector<Handle<Component>> targets;
    w.forEachObject([&](SceneObject& o) {
        for (auto& c : o.components())
            if (c->isActiveAndEnabled())
                targets.emplace_back(c.get());
    });
    for (auto& h : targets)
        if (Component* c = h.get())
            f(*c);
}
} // namespace

void World::broadcastFocus(bool focus)
{
    broadcast(*this, [&](Component& c) { guarded(c, "onApplicationFocus", [&] { c.onApplicationFocus(focus); }); });
}

void World::broadcastPause(bool paused)
{
    broadcast(*this, [&](Component& c) { guarded(c, "onApplicationPause", [&] { c.onApplicationPause(paused); }); });
}

void World::broadcastQuit()
{
    broadcast(*this, [&](Component& c) { guarded(c, "onApplicationQuit", [&] { c.onApplicationQuit(); }); });
}

void World::destroy(Object* object)
{
    if (!object || object->m_destroyPending)
        return;
    object->m_destroyPending = true;
    m_pendingDestroy.emplace_back(object);
}

void World::flushDestroyed()
{
    for (int round = 0; round < 16 && !m_pendingDestroy.empty(); ++round) {
        // Destroy calls made by the hooks land in the emptied queue and run in the next round, up
        // to 16; what remains stays queued for the next flush.
        auto pending = std::move(m_pendingDestroy);
        m_pendingDestroy.clear();
        for (auto& h : pending)
            if (Object* o = h.get())
                destroyImmediate(o);
    }
}

void World::destroyImmediate(Object* object)
{
    if (!object)
        return;
    if (auto* so = dynamic_cast<SceneObject*>(object)) {
        destroyObjectNow(*so);
    } else if (auto* node = dynamic_cast<Node*>(object)) {
        Log::error("Failed to destroy the node of '" + node->sceneObject()->path() +
                   "': destroy its object instead.");
        node->m_destroyPending = false;
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        destroyComponentNow(*c);
    }
}

void World::destroyComponentNow(Component& c)
{
    auto life = c.life();
    if (c.m_enabledState) {
        c.m_enabledState = false;
        if (auto* b = dynamic_cast<Behaviour*>(&c))
            removeFromUpdates(*b);
        guarded(c, "onDisable", [&] { c.onDisable(); });
    }
    if (!life->object)
        return;
    if (c.m_awoken && !c.m_destroyCalled) {
        c.m_destroyCalled = true;
        guarded(c, "onDestroy", [&] { c.onDestroy(); });
    }
    if (!life->object)
        return;
    // Comes after onDestroy, so routines which that hook starts are stopped as well.
    if (auto* b = dynamic_cast<Behaviour*>(&c))
        m_routines->stopAll(b);
    SceneObject* o = c.m_owner;
    auto& comps = o->m_components;
    for (auto it = comps.begin(); it != comps.end(); ++it)
        if (it->get() == &c) {
            comps.erase(it);
            break;
        }
}

// Works in passes over the subtree: first onDisable, then onDestroy, and only then freeing, so an
// onDestroy hook can still reach the other objects of the tree. Handles are tested in each pass
// because a hook may destroy some of the objects early.
void World::destroyObjectNow(SceneObject& root)
{
    std::vector<SceneObject*> all;
    collectSubtree(root, all);
    std::vector<Handle<SceneObject>> handles(all.begin(), all.end());
    for (auto& h : handles) {
        if (!h)
            continue;
        h->m_destroyPending = true;
        for (auto& c : h->m_components) {
            if (c->m_enabledState) {
                c->m_enabledState = false;
                if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                    removeFromUpdates(*b);
                guarded(*c, "onDisable", [&] { c->onDisable(); });
            }
        }
    }
    for (auto& h : handles) {
        if (!h)
            continue;
        // Indexed with the size read anew each turn, so components added by an onDestroy hook are
        // visited too.
        for (size_t i = 0; i < h->m_components.size(); ++i) {
            Component* c = h->m_components[i].get();
            if (c->m_awoken && !c->m_destroyCalled) {
                c->m_destroyCalled = true;
                guarded(*c, "onDestroy", [&] { c->onDestroy(); });
            }
            if (auto* b = dynamic_cast<Behaviour*>(c))
                m_routines->stopAll(b);
        }
    }
    if (SceneObject* r = handles.front().get())
        r->node().detachFromParent();
    // Children first, so no node outlives its parent's bookkeeping.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        SceneObject* o = it->get();
        if (!o)
            continue;
        // Collected children have already left by now, as the walk runs backwards. Those still
        // here were attached after collecting; they lose their parent and stay in the world as
        // roots.
        for (Node* c : o->node().children())
            c->m_parent = nullptr;
        o->node().m_children.clear();
        o->node().detachFromParent();
        std::unique_ptr<SceneObject> owned = release(o);
        // Components go in reverse order of addition, the node last.
        while (owned && owned->m_components.size() > 1)
            owned->m_components.pop_back();
    }
}

void World::destroySceneObjects()
{
    // The mark counts on roots only; a marked child goes down with an unmarked root.
    for (SceneObject* r : roots())
        if (!r->m_survivesSceneLoad)
            destroyObjectNow(*r);
}

void World::clear()
{
    for (SceneObject* r : roots())
        destroyObjectNow(*r);
    // Objects created by hooks during the teardown may still be in the list and are freed here
    // directly, without passing through destroyObjectNow.
    m_objects.clear();
    m_updates.clear();
    m_pendingStart.clear();
    m_pendingDestroy.clear();
    m_deferredSync.clear();
    m_routines->clear();
}

} // namespace nacre
