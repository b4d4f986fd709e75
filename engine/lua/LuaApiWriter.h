// Writes an API record out: as the Markdown pages of the script reference and as the annotated
// stubs (---@class, ---@field, ---@param, ---@return) through which the Lua language server
// completes and checks game scripts. Same record, same bytes: the output is deterministic.
#pragma once

#include "engine/lua/LuaApi.h"

#include <map>
#include <string>

namespace nacre {

// The pages by file name: "README.md" (the index, the global functions and delegate
// constructors), "enums.md", and one page per class ("AssetManager.md").
std::map<std::string, std::string> luaApiMarkdown(const LuaApi& api);

// One Lua file of stubs for the language server.
std::string luaApiStubs(const LuaApi& api);

// The first line of every generated file; a folder's files that start with it are the generator's
// to replace or remove.
extern const char* const kLuaApiGeneratedMark;

} // namespace nacre
