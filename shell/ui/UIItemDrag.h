// Drags a faded copy of an item and reports where the drag ended; an item that something is
// dropped on takes the dragged object's picture.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/EventHandlers.h"
#include "shell/ui/Vector2Delegate.h"

#include <optional>
#include <string>

namespace nacre {

class Node;
class SceneObject;

class UIItemDrag : public Behaviour, public DragStartHandler, public DragHandler, public DragEndHandler, public DropHandler {
public:
    using Vector2Delegate = nacre::Vector2Delegate;

    // The alpha every image, text and text outline of the copy is set to.
    static constexpr float kCopyAlpha = 0.7f;

    Handle<Node> copyTran;
    bool drag = true;
    std::optional<std::string> matching;
    Vector2Delegate EndDragDelegate;

    // Whether the two tags are equal; two absent tags are.
    bool IsSameMessage(const UIItemDrag& other) const { return matching == other.matching; }

    void OnBeginDrag(PointerEvent& e);
    void OnDrag(PointerEvent& e);
    void OnEndDrag(PointerEvent& e);
    void OnDrop(PointerEvent& e);

    void onBeginDrag(PointerEvent& e) override { OnBeginDrag(e); }
    void onDrag(PointerEvent& e) override { OnDrag(e); }
    void onEndDrag(PointerEvent& e) override { OnEndDrag(e); }
    void onDrop(PointerEvent& e) override { OnDrop(e); }
    // A drag cut short (the window hidden or destroyed mid-drag) never ends, so its copy goes here.
    void onDisable() override { dropCopy(); }
    void onDestroy() override { dropCopy(); }

private:
    void dropCopy();
};

} // namespace nacre
