// What every fuzz target shares: a quiet log, the component types registered once, and the
// world emptied after each input, so that memory measures one input and not the run.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nacre {
class LuaState;
}

namespace nacre::fuzz {

// Once per process, before the first input.
void setUp();

inline std::string_view bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Runs a Lua chunk with text arguments, after an optional integer one; a Lua error throws.
void runChunk(LuaState& state, std::string_view code, std::initializer_list<std::string_view> args, int first = -1);
// A global's text, empty when it holds none.
std::string globalText(LuaState& state, const char* name);

// Stops the run as a crash: a property that must hold for every input did not.
[[noreturn]] inline void fail() { __builtin_trap(); }

} // namespace nacre::fuzz
