// Lets the player drag a UI element within fixed bounds, or drag a copy of it (an agent) while the
// element stays; reports every drag step and the end of the drag.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/EventHandlers.h"
#include "shell/ui/Vector2Delegate.h"

#include <optional>
#include <string>

namespace nacre {

class SceneObject;

class UGUIForDrag : public Behaviour, public DragStartHandler, public DragHandler, public DragEndHandler, public DropHandler {
public:
    using Vector2Delegate = nacre::Vector2Delegate;

    // The bounds of the element's anchored position when it moves itself.
    static constexpr float kMaxX = 320;
    static constexpr float kMinX = -64000;
    static constexpr float kMinY = -550;
    static constexpr float kMaxY = 63450;

    Handle<SceneObject> drag_icon;
    bool drag = true;
    std::optional<std::string> matching; // for the scripts' own use
    bool needAgent = true;
    Vector2Delegate EndDragDelegate;
    Vector2Delegate DragChangeDelegate;
    Vector2 m_PointerStartLocalCursor;

    void OnBeginDrag(PointerEvent& e);
    void OnDrag(PointerEvent& e);
    void OnEndDrag(PointerEvent& e);
    void OnDrop(PointerEvent&) {}

    void onBeginDrag(PointerEvent& e) override { OnBeginDrag(e); }
    void onDrag(PointerEvent& e) override { OnDrag(e); }
    void onEndDrag(PointerEvent& e) override { OnEndDrag(e); }
    void onDrop(PointerEvent& e) override { OnDrop(e); }
    // A drag cut short (the window hidden or destroyed mid-drag) never ends, so its agent goes here.
    void onDisable() override { dropCopy(); }
    void onDestroy() override { dropCopy(); }

private:
    void dropCopy();
};

} // namespace nacre
