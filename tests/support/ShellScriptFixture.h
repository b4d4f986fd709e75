// Test fixture for shell classes seen from scripts: real Lua through the runtime host, with a
// `Probe.Note(text)` function that records what the scripts report.
#pragma once

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/Shell.h"
#include "shell/boot/AssetPath.h"
#include "shell/boot/LuaConst.h"
#include "shell/script/LuaClient.h"
#include "shell/script/ShellBindings.h"
#include "support/EngineFixture.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nacre::test {

class ShellScriptFixture : public EngineFixture {
protected:
    struct Probe {};
    // A fixture's own functions for the scripts' Probe, beside Note.
    virtual void moreProbe(LuaClass<Probe>&) {}

    void SetUp() override
    {
        EngineFixture::SetUp();
        registerShellTypes();
        Application::setPackagedContentPath((temp->path() / "package").string());
        LuaConst::reset();
        AssetPath::DestroyInstance();
        LuaConst::zip() = false;
        notes().clear();
        m_binding = addShellBinding([this](LuaState& state) {
            LuaClass<Probe> probe(state, "Probe");
            probe.function<[](const std::string& s) { notes().push_back(s); }>("Note");
            moreProbe(probe);
        });
    }
    void TearDown() override
    {
        removeShellBinding(m_binding);
        EngineFixture::TearDown();
        LuaConst::reset();
        AssetPath::DestroyInstance();
    }

    static std::vector<std::string>& notes()
    {
        static std::vector<std::string> n;
        return n;
    }
    static std::string joined()
    {
        std::string s;
        for (auto& n : notes())
            s += (s.empty() ? "" : ",") + n;
        return s;
    }

    // Starts the runtime host on a boot object with "Main.lua" as given; `before` adds the
    // components the scripts expect to find.
    LuaClient* startScripts(const std::string& mainLua, const std::function<void(SceneObject*)>& before = {})
    {
        temp->write("data/Android/Lua/Main.lua", mainLua);
        boot = SceneObject::create("Boot");
        if (before)
            before(boot);
        return boot->addComponent<LuaClient>();
    }
    void lua(const std::string& code) { LuaClient::GetMainState()->doString(code); }

    // Frames until the predicate holds, in real time for background work; false after `limit`.
    bool framesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    SceneObject* boot = nullptr;
    int m_binding = 0;
};

} // namespace nacre::test
