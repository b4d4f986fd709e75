/*
 * Makes a faded copy of an item under the canvas, moves it with the pointer and destroys it when
 * the drag ends. copyTran links the steps: OnBeginDrag sets it, OnDrag moves what it refers to,
 * and dropCopy() destroys that and clears it. OnDrop runs on the item that receives the drop and
 * reads the dragged object from the event.
 */
#include "shell/ui/UIItemDrag.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Text.h"

#include <stdexcept>

namespace nacre {

namespace {

Color faded(Color c)
{
    c.a = UIItemDrag::kCopyAlpha;
    return c;
}

void fadeImage(Image* image)
{
    if (image && !image->destroyPending())
        image->setColor(faded(image->color()));
}

// Outlines carry a colour of their own, so fading the text alone would leave them at their old
// alpha.
void fadeText(Text* text)
{
    if (!text || text->destroyPending())
        return;
    text->setColor(faded(text->color()));
    for (Outline* outline : text->sceneObject()->getComponents<Outline>())
        if (!outline->destroyPending())
            outline->effectColor = faded(outline->effectColor);
}

// Components of type T on the object and its active descendants, parents first.
template <class T>
void collectActive(const SceneObject& o, std::vector<T*>& out)
{
    for (T* c : o.getComponents<T>())
        out.push_back(c);
    for (Node* child : o.node().children())
        if (child->sceneObject()->activeInHierarchy())
            collectActive(*child->sceneObject(), out);
}

// An inactive root gives an empty list, and an inactive child is left out with its whole branch.
template <class T>
std::vector<T*> activeInTree(const SceneObject& o)
{
    std::vector<T*> out;
    if (o.activeInHierarchy())
        collectActive(o, out);
    return out;
}

} // namespace

void UIItemDrag::OnBeginDrag(PointerEvent&)
{
    if (!drag)
        return;
    // Looked up before the copy is made, so a missing canvas leaves no copy behind.
    SceneObject* canvas = World::get().find("Canvas");
    if (!canvas)
        throw std::runtime_error("Failed to start a drag of '" + sceneObject()->path() +
                                 "': no active object named 'Canvas'.");
    SceneObject* copy = instantiate(*sceneObject(), &canvas->node());
    // Stored at once, so that dropCopy() can remove the copy even if a later step here fails.
    copyTran = &copy->node();
    copy->node().setLocalScale({1, 1, 1});
    // The alpha is set, not multiplied: a component reached twice still ends at the same value.
    fadeImage(copy->getComponent<Image>());
    fadeText(copy->getComponent<Text>());
    // The walks cover active descendants and meet the copy's own components again. If the copy is
    // inactive they find nothing, and only the two direct calls above apply.
    for (Image* image : activeInTree<Image>(*copy))
        fadeImage(image);
    for (Text* text : activeInTree<Text>(*copy))
        fadeText(text);
    // Lets the pointer reach the item under the copy, which can then receive the drop.
    copy->addComponent<CanvasGroup>()->blocksRaycasts = false;
}

void UIItemDrag::OnDrag(PointerEvent& e)
{
    if (!drag)
        return;
    Node* copy = copyTran.get();
    // The cast of a null pointer is null, so this one test covers both a missing copy and one that
    // is not a UI element.
    auto* rect = dynamic_cast<RectNode*>(copy);
    if (!rect)
        return;
    Vector3 world;
    if (RectConversion::screenPointToWorldPointInRectangle(*rect, e.position, e.pressEventCamera.get(), world))
        rect->setPosition(world);
}

void UIItemDrag::dropCopy()
{
    if (Node* copy = copyTran.get())
        World::get().destroy(copy->sceneObject());
    copyTran = nullptr;
}

// Does not test drag, so a copy made before drag was switched off is still removed. The copy is
// given up for destruction before the delegate runs.
void UIItemDrag::OnEndDrag(PointerEvent& e)
{
    dropCopy();
    if (EndDragDelegate)
        EndDragDelegate(e.position);
}

void UIItemDrag::OnDrop(PointerEvent& e)
{
    SceneObject* dragged = e.pointerDrag.get();
    if (!dragged)
        return;
    // Refuses only a dragged item whose own drag flag is off. An object without this component is
    // accepted if it has an image.
    if (auto* item = dragged->getComponent<UIItemDrag>(); item && !item->drag)
        return;
    Image* mine = sceneObject()->getComponent<Image>();
    Image* theirs = dragged->getComponent<Image>();
    if (mine && theirs)
        mine->setSprite(theirs->sprite());
}

} // namespace nacre
