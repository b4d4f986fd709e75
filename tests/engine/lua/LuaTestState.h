// A script state for tests: libraries and the bridge library loaded, helpers to run and evaluate
// Lua, and a check that every test leaves the Lua stack as it found it.
#pragma once

#include "engine/lua/LuaState.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nacre::test {

class LuaTestState : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        state = std::make_unique<LuaState>(makeLoader());
        state->openLibraries(true);
        state->start();
        L = state->L();
    }
    void TearDown() override
    {
        if (state && state->isOpen()) {
            EXPECT_EQ(lua_gettop(L), 0) << "a test left values on the Lua stack";
        }
        state.reset();
        EngineFixture::TearDown();
    }
    virtual std::unique_ptr<LuaLoader> makeLoader() { return nullptr; }

    void run(const std::string& code) { state->doString(code, "=test"); }

    // Evaluates a Lua expression and converts it.
    template <class T>
    T eval(const std::string& expr)
    {
        LuaStackGuard guard(L);
        std::string code = "return " + expr;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0)
            throw LuaError(lua_tostring(L, -1));
        LuaState::call(L, 0, 1);
        if (!LuaStack<T>::is(L, -1))
            throw LuaError("'" + expr + "' is a " + luaL_typename(L, -1));
        return LuaStack<T>::get(L, -1);
    }

    // The message of the error the code raises (empty when it raises none).
    std::string errorOf(const std::string& code)
    {
        try {
            run(code);
        } catch (const LuaError& e) {
            std::string m = e.what();
            return m.substr(0, m.find("\nstack traceback:"));
        }
        return {};
    }

    std::unique_ptr<LuaState> state;
    lua_State* L = nullptr;
};

} // namespace nacre::test
