// What the socket channel asks of its script face: handing a batch of received frames to the
// scripts, on the clock its deadlines are read from.
#pragma once

namespace nacre {

class LuaState;
struct FrameBatch;

// Hands the frames of `batch` from `batch.at` on to the global "onServerMessage", one message
// buffer each, until the batch is done or deliveryClock() passes `deadline`; advances `at` and
// `delivered`. A handler's error is logged and the next message goes on. Throws LuaError only
// when the delivery itself fails.
void deliverFrames(LuaState& state, FrameBatch& batch, double deadline);

// Seconds on the steady clock.
double deliveryClock();

} // namespace nacre
