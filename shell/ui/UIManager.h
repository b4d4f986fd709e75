// The single UI root: adopts the start-up scene's object "Canvas", keeps it across scene changes,
// finds its three layer containers and creates windows loaded from bundles on request of the
// scripts, each given the event bridge.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nacre {

class Canvas;
class CanvasScaler;
class Routine;

class UIManager : public Behaviour {
public:
    static constexpr int kLayerCount = 3;

    // The root, made from the active object "Canvas" on first access. Throws std::runtime_error
    // when there is none; the next access tries again.
    static UIManager* instance();

    // Does nothing; asking `instance` for it is what makes the root.
    void pass() {}
    // Starts loading the window and returns; the scripts hear of it through the bridge.
    void CreateWindow(const std::string& name, int32_t layer);
    Routine LoadWindowAsync(std::string name, int32_t layer);
    void Init();

    // What scripts read as `Canvas` and `CanvasScaler`.
    Canvas* getCanvas() const;
    CanvasScaler* getCanvasScaler() const;

    // "layer1" .. "layer3", the root object's direct children; an entry is empty when missing.
    std::vector<Handle<Node>> layers;
    Handle<Canvas> canvas;
    Handle<CanvasScaler> canvasScaler;

private:
    static inline Handle<UIManager> s_instance;
};

} // namespace nacre
