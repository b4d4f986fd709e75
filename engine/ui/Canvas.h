// The root of a UI tree. An overlay canvas (the default) is drawn over everything: it sizes its
// rect to the screen divided by its scaler's factor, so that canvas units map onto screen pixels
// (origin at the lower-left, y up). A screen-space camera canvas does the same in front of its
// camera, at the plane distance, and is drawn by that camera after its world renderers; a world
// canvas stays where it is placed and is drawn by the cameras that see its layer. Drawing and
// pointer raycasts start from the root canvas.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/RectNode.h"

#include <optional>
#include <span>
#include <vector>

namespace nacre {

class Graphic;
class CanvasScaler;
class Camera;
struct Matrix4x4;

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
std::span<const char* const> enumNames(RenderMode);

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
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    // The camera that draws a screen-space camera canvas (without one it is drawn as an overlay)
    // and that sees the pointer on a world canvas (without one: the main camera).
    Handle<Camera> worldCamera;
    // How far in front of its camera a screen-space camera canvas lies.
    float planeDistance = 100;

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

    // The camera the canvas is seen through: null for an overlay (and a camera canvas without
    // its camera), where screen pixels are world units.
    Camera* eventCamera() const;
    // Whether the canvas is drawn over everything rather than by a camera.
    bool isOverlay() const;

    // The topmost raycast target under the screen point in this canvas, honouring canvas groups
    // and rect masks; null when nothing is hit.
    Graphic* raycast(Vector2 screenPoint) const;
    // Every active graphic of the tree, back to front. With a projection, mask clips are
    // rectangles on the target (the projected mask's bounds) instead of in world space.
    void collectDrawList(std::vector<UiDrawItem>& out, const Matrix4x4* worldToScreen = nullptr) const;

    // Active root canvases, back to front (ascending sorting order, then order of enabling).
    static std::vector<Canvas*> activeRootCanvases();
    // Refreshes every root canvas and runs pending layout rebuilds: call before raycasts or drawing.
    static void updateCanvases();
    // The topmost raycast target under the point across all canvases: overlays first, then the
    // camera and world canvases, cameras drawn last first. *camera is the camera it was seen
    // through (null for an overlay).
    static Graphic* raycastAll(Vector2 screenPoint, Camera** camera = nullptr);
};

} // namespace nacre
