// Shared set-up for UI tests: a clean world, a 1280 x 720 screen and helpers to build rect trees.
#pragma once

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectNode.h"
#include "support/EngineFixture.h"

#include <memory>
#include <string>

namespace nacre::test {

class UiFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Screen::setResolution(1280, 720);
        EventSystem::get().reset();
    }
    void TearDown() override
    {
        EventSystem::get().reset();
        EngineFixture::TearDown();
    }

    static RectNode* rectObject(const std::string& name, Node* parent, Vector2 anchorMin, Vector2 anchorMax,
                                Vector2 pivot, Vector2 anchoredPosition, Vector2 sizeDelta)
    {
        auto* o = SceneObject::create(name, parent, std::make_unique<RectNode>());
        auto* r = o->nodeAs<RectNode>();
        r->setAnchors(anchorMin, anchorMax);
        r->setPivot(pivot);
        r->setSizeDelta(sizeDelta);
        r->setAnchoredPosition(anchoredPosition);
        return r;
    }
    // An element of a fixed size whose lower-left corner is at (x, y) in the parent's lower-left frame.
    static RectNode* box(const std::string& name, Node* parent, float x, float y, float w, float h)
    {
        return rectObject(name, parent, {0, 0}, {0, 0}, {0, 0}, {x, y}, {w, h});
    }
    // A root canvas covering the screen; canvas units are screen pixels.
    static Canvas* makeCanvas(const std::string& name = "Canvas")
    {
        auto* o = SceneObject::create(name, nullptr, std::make_unique<RectNode>());
        return o->addComponent<Canvas>();
    }
};

inline void expectNear(Vector3 a, Vector2 b, float eps = 1e-3f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

} // namespace nacre::test
