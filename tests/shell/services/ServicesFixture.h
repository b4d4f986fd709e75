// Test fixture for the platform services: app.json text for the device stand-ins, a script
// runtime started from a Main.lua of the test, and what reached the scripts' OnExternalMessage
// (in notes()).
#pragma once

#include "engine/core/AppConfig.h"
#include "engine/lua/LuaState.h"
#include "shell/script/LuaClient.h"
#include "support/ShellScriptFixture.h"

#include <string>

namespace nacre::test {

class ServicesFixture : public ShellScriptFixture {
protected:
    void SetUp() override
    {
        AppConfig::reset();
        ShellScriptFixture::SetUp();
    }
    void TearDown() override
    {
        ShellScriptFixture::TearDown();
        AppConfig::reset();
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
        return ShellScriptFixture::startScripts(mainLua);
    }
    using ShellScriptFixture::lua;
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
};

} // namespace nacre::test
