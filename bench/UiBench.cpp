// UI toolkit speed: a pointer move (raycast plus event dispatch) over a canvas of 5,000 UI
// objects, and layout of 5,000 rect nodes after the root's size changes.
#include "engine/Engine.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace nacre;

namespace {

RectNode* rect(const std::string& name, Node* parent, Vector2 aMin, Vector2 aMax, Vector2 pos, Vector2 size)
{
    auto* o = SceneObject::create(name, parent, std::make_unique<RectNode>());
    auto* r = o->nodeAs<RectNode>();
    r->setAnchors(aMin, aMax);
    r->setPivot({0, 0});
    r->setSizeDelta(size);
    r->setAnchoredPosition(pos);
    return r;
}

// 50 full-screen panels, each a grid of 10 x 10 cells: an image per cell, every fourth a button.
// 5,000 UI objects below the panels; a press or move over the screen's middle hits the last panel.
RectNode* buildCanvas()
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    EventSystem::get().reset();
    Screen::setResolution(1280, 720);
    auto* canvasObject = SceneObject::create("Canvas", nullptr, std::make_unique<RectNode>());
    canvasObject->addComponent<Canvas>();
    auto* root = canvasObject->nodeAs<RectNode>();
    for (int p = 0; p < 50; ++p) {
        RectNode* panel = rect("Panel" + std::to_string(p), root, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        for (int i = 0; i < 100; ++i) {
            Vector2 cell{float(i % 10) / 10.0f, float(i / 10) / 10.0f};
            RectNode* r = rect("Cell", panel, cell, cell, {2, 2}, {120, 64});
            auto* img = r->sceneObject()->addComponent<Image>();
            img->setRaycastTarget(i % 2 == 0);
            if (i % 4 == 0)
                r->sceneObject()->addComponent<Button>();
        }
    }
    Canvas::updateCanvases();
    return root;
}

// Alternates between two cells of the topmost panel: each move leaves one button and enters another.
void BM_PointerMoveOverButtons(benchmark::State& state)
{
    buildCanvas();
    EventSystem& es = EventSystem::get();
    Vector2 points[2] = {{10, 10}, {266, 10}};
    int i = 0;
    for (auto _ : state) {
        es.pointerMove(points[i ^= 1]);
        es.process();
    }
    benchmark::DoNotOptimize(es.hoveredObject());
    World::get().clear();
}
BENCHMARK(BM_PointerMoveOverButtons)->Unit(benchmark::kMicrosecond);

// The worst case: the pointer is over no target, so every one of the 5,000 objects is tested.
void BM_PointerMoveOverNothing(benchmark::State& state)
{
    RectNode* root = buildCanvas();
    for (Node* panel : root->children())
        for (Node* cell : panel->children())
            cell->sceneObject()->getComponent<Image>()->setRaycastTarget(false);
    EventSystem& es = EventSystem::get();
    Vector2 points[2] = {{10, 10}, {20, 20}};
    int i = 0;
    for (auto _ : state) {
        es.pointerMove(points[i ^= 1]);
        es.process();
    }
    benchmark::DoNotOptimize(es.hoveredObject());
    World::get().clear();
}
BENCHMARK(BM_PointerMoveOverNothing)->Unit(benchmark::kMicrosecond);

// The root rect changes size; every rect below follows and its world corners are read.
void BM_LayoutAfterRootChange(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    RectNode* root = rect("Root", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1280, 720});
    std::vector<RectNode*> all;
    for (int p = 0; p < 50; ++p) {
        RectNode* group = rect("Group", root, {0, 0}, {1, 1}, {0, 0}, {-10, -10});
        all.push_back(group);
        for (int i = 0; i < 99; ++i) {
            Vector2 a{float(i % 10) / 10.0f, float(i / 10) / 10.0f};
            // Half stretch with their parent, half keep their size at an anchor point.
            RectNode* r = i % 2 ? rect("Cell", group, a, {a.x + 0.1f, a.y + 0.1f}, {0, 0}, {-4, -4})
                                : rect("Cell", group, a, a, {2, 2}, {50, 20});
            all.push_back(r);
        }
    }
    float corners = 0;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        root->setSizeDelta(wide ? Vector2{1920, 1080} : Vector2{1280, 720});
        for (RectNode* r : all)
            corners += r->worldCorners()[2].x;
    }
    benchmark::DoNotOptimize(corners);
    state.counters["nodes"] = double(all.size() + 1);
    World::get().clear();
}
BENCHMARK(BM_LayoutAfterRootChange)->Unit(benchmark::kMicrosecond);

} // namespace
