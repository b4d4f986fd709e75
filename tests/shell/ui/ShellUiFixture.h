// Shared set-up for the shell's UI tests: a clean world on a 1280 x 720 screen, the shell's types
// registered, a root canvas named "Canvas" and pointer input that runs through the event system.
#pragma once

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectNode.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/LuaClient.h"
#include "support/EngineFixture.h"

#include <memory>
#include <string>

namespace nacre::test {

class ShellUiFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        registerShellTypes();
        Screen::setResolution(1280, 720);
        EventSystem::get().reset();
    }
    void TearDown() override
    {
        EventSystem::get().reset();
        EngineFixture::TearDown();
    }

    // A root canvas over the whole screen: canvas units are screen pixels, its centre (640, 360).
    static SceneObject* makeCanvas(const std::string& name = "Canvas")
    {
        auto* o = SceneObject::create(name, nullptr, std::make_unique<RectNode>());
        o->addComponent<Canvas>();
        return o;
    }
    // A centred element at an anchored position in its parent.
    static SceneObject* element(const std::string& name, SceneObject* parent, Vector2 anchoredPosition,
                                Vector2 size = {100, 100})
    {
        auto* o = SceneObject::create(name, &parent->node(), std::make_unique<RectNode>());
        auto* r = o->nodeAs<RectNode>();
        r->setSizeDelta(size);
        r->setAnchoredPosition(anchoredPosition);
        return o;
    }
    static SpritePtr sprite(int w = 2, int h = 2) { return Sprite::fromTexture(std::make_shared<Texture2D>(w, h)); }

    // Each input event in a frame of its own, as a player's fingers give them.
    void press(Vector2 p) { input([&] { EventSystem::get().pointerDown(p); }); }
    void move(Vector2 p) { input([&] { EventSystem::get().pointerMove(p); }); }
    void release(Vector2 p) { input([&] { EventSystem::get().pointerUp(p); }); }
    template <class F>
    void input(F&& push)
    {
        push();
        player->runFrame();
    }
};

// The same with the script runtime host running an entry script from a plain folder. The
// scripts keep a journal: `note(text)` adds to it, `journal()` hands it over and empties it.
class ScriptedUiFixture : public ShellUiFixture {
protected:
    void SetUp() override
    {
        ShellUiFixture::SetUp();
        Application::setPackagedContentPath((temp->path() / "package").string());
        LuaConst::reset();
        AssetPath::DestroyInstance();
        LuaConst::zip() = false;
    }
    void TearDown() override
    {
        ShellUiFixture::TearDown();
        LuaConst::reset();
        AssetPath::DestroyInstance();
    }

    LuaClient* startScripts(const std::string& mainLua = "")
    {
        temp->write("data/Android/Lua/Main.lua", R"(
            local entries = {}
            function note(s) entries[#entries + 1] = tostring(s) end
            function journal() local s = table.concat(entries, ","); entries = {}; return s end
            function Main() end
        )" + mainLua);
        SceneObject* boot = SceneObject::create("Boot");
        boot->dontDestroyOnLoad();
        return boot->addComponent<LuaClient>();
    }
    void run(const std::string& code) { LuaClient::GetMainState()->doString(code); }
    std::string journal() { return LuaClient::GetMainState()->getFunction("journal").invoke<std::string>(); }
};

} // namespace nacre::test
