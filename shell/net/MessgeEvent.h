// One event of the socket channel's queue: a code of Protocal with its value.
#pragma once

#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaTable.h"
#include "shell/net/FrameBatch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace nacre {

class ByteBuffer;

// Background threads queue texts and the frames of a read; a value a script queued stays a script
// value, so the script gets back exactly what it passed. Script values are made and dropped on the
// main thread only.
using MessgeEventArg =
    std::variant<std::monostate, std::string, std::shared_ptr<ByteBuffer>, LuaRef, std::unique_ptr<FrameBatch>>;

struct MessgeEvent {
    int32_t evtId = 0;
    MessgeEventArg arg;
    LuaTable luaTable; // unset for the channel's own events
    size_t cost = 0;   // what it counts toward the queue's memory while waiting
};

} // namespace nacre
