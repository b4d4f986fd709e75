// Components attach behaviour and data to scene objects; behaviours take part in the frame.
#pragma once

#include "engine/core/Object.h"

#include <string>

namespace nacre {

class SceneObject;
class Node;
class ComponentType;
struct RoutineHandle;
class Routine;

class Component : public Object {
public:
    SceneObject* sceneObject() const { return m_owner; }
    Node& node() const;
    const std::string& name() const;
    // The registered type of this component (null for an unregistered class).
    const ComponentType* componentType() const;

    // Life-cycle hooks, in the order the engine calls them: awake once the object is first
    // active, onEnable / onDisable as it becomes active-and-enabled or stops being so, onDestroy
    // once, when the component or its object goes.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    // Application notifications, delivered to every active-and-enabled component.
    virtual void onApplicationFocus(bool) {}
    virtual void onApplicationPause(bool) {}
    virtual void onApplicationQuit() {}

    virtual bool enabled() const { return true; }
    bool isActiveAndEnabled() const { return m_enabledState; }
    bool hasAwoken() const { return m_awoken; }

protected:
    Component() = default;

private:
    friend class SceneObject;
    friend class World;
    SceneObject* m_owner = nullptr;
    bool m_awoken = false;
    bool m_enabledState = false; // onEnable ran and onDisable has not
    bool m_destroyCalled = false;
};

class Behaviour : public Component {
public:
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled);

    // Runs before the first update, on the frame the behaviour is first active and enabled.
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void fixedUpdate() {}

    // Starts a routine owned by this behaviour: its first step runs inside this call.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(const RoutineHandle& handle);
    void stopAllRoutines();

    bool hasStarted() const { return m_started; }

private:
    friend class World;
    bool m_enabled = true;
    bool m_started = false;
    int m_updateIndex = -1; // slot in the world's update list while active and enabled
};

} // namespace nacre
