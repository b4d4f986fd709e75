// Test fixture: a plain Lua state with the standard and protocol-buffers libraries open.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "engine/lua/pb/PbLibrary.h"

namespace nacre {

class PbLuaState : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        registerPbModules(L);
    }
    void TearDown() override {
        EXPECT_EQ(lua_gettop(L), 0) << "unbalanced Lua stack";
        lua_close(L);
    }

    // Runs a chunk; returns its error message, or "" when it ran to the end.
    std::string run(const std::string& code) {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }

    lua_State* L = nullptr;
};

} // namespace nacre
