// The root of a UI tree drawn over the screen. A root canvas sizes its rect to the screen divided
// by its scaler's factor, so that canvas units map onto screen pixels (origin at the lower-left,
// y up); drawing and pointer raycasts start from it.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/RectNode.h"

#include <optional>
#include <vector>

namespace nacre {

class Graphic;
class CanvasScaler;

// One graphic as the renderer draws it: in drawing order, with the alpha of its canvas groups and
// the world-space rectangle it is clipped to (none: not clipped).
struct UiDrawItem {
    Graphic* graphic = nullptr;
    float groupAlpha = 1;
    std::optional<Rect> clip;
};

class Canvas : public Behaviour {
public:
    // Among root canvases, higher orders draw later and take the pointer first.
    int sortingOrder = 0;

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void update() override { refresh(); }

    RectNode* rectNode() const;
    // A canvas below another canvas is part of that one's tree and does not size itself.
    bool isRootCanvas() const;
    Canvas* rootCanvas();
    float scaleFactor() const;
    float referencePixelsPerUnit() const;
    // Puts a root canvas's rect back on the screen (screen size or scaler may have changed).
    void refresh();

    // The topmost raycast target under the screen point in this canvas, honouring canvas groups
    // and rect masks; null when nothing is hit.
    Graphic* raycast(Vector2 screenPoint) const;
    // Every active graphic of the tree, back to front.
    void collectDrawList(std::vector<UiDrawItem>& out) const;

    // Active root canvases, back to front (ascending sorting order, then order of enabling).
    static std::vector<Canvas*> activeRootCanvases();
    // Refreshes every root canvas and runs pending layout rebuilds: call before raycasts or drawing.
    static void updateCanvases();
    // The topmost raycast target under the point across all canvases.
    static Graphic* raycastAll(Vector2 screenPoint);
};

} // namespace nacre
