// Test fixture for the platform services: app.json text for the device stand-ins, a script
// runtime started from a Main.lua of the test, and what reached the scripts' OnExternalMessage.
#pragma once

#include "engine/core/AppConfig.h"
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

#include <string>
#include <vector>

namespace nacre::test {

class ServicesFixture : public EngineFixture {
protected:
    // Every text a script handed to Probe.Note, in order.
    static inline std::vector<std::string> notes;

    void SetUp() override
    {
        EngineFixture::SetUp();
        registerShellTypes();
        AppConfig::reset();
        Application::setPackagedContentPath((temp->path() / "package").string());
        LuaConst::reset();
        AssetPath::DestroyInstance();
        LuaConst::zip() = false;
        notes.clear();
        m_binding = addShellBinding([](LuaState& state) {
            struct Probe {};
            LuaClass<Probe>(state, "Probe").function<[](const std::string& s) { notes.push_back(s); }>("Note");
        });
    }
    void TearDown() override
    {
        removeShellBinding(m_binding);
        EngineFixture::TearDown();
        AppConfig::reset();
        LuaConst::reset();
        AssetPath::DestroyInstance();
    }

    void config(const std::string& json)
    {
        std::string error;
        ASSERT_TRUE(AppConfig::loadText(json, "app.json", &error)) << error;
    }

    // Starts the runtime on a boot object; by default the scripts note every external message.
    LuaClient* startScripts(const std::string& mainLua = "function Main() end\n"
                                                         "function OnExternalMessage(s) Probe.Note(s) end")
    {
        temp->write("data/Android/Lua/Main.lua", mainLua);
        boot = SceneObject::create("Boot");
        return boot->addComponent<LuaClient>();
    }
    LuaState& lua() { return *LuaClient::GetMainState(); }
    // Runs a chunk and returns the error message it raised ("" when none).
    std::string scriptError(const std::string& code)
    {
        try {
            lua().doString(code);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    SceneObject* boot = nullptr;
    int m_binding = 0;
};

} // namespace nacre::test
