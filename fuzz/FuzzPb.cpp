// Protocol-buffers input as the scripts meet it through "pb": the first byte picks a schema
// (a FileDescriptorSet from outside, loaded and every type of it used from nothing) or one of the
// test schema's types to decode the rest as, re-encode and decode again.
#include "FuzzCommon.h"

#include "engine/lua/LuaState.h"

#include <memory>

using namespace nacre;

namespace {

// The test schema compiled once; every input then starts in a state of its own, which is closed
// after it, so that what an input leaves behind is a leak and not a value Lua still holds.
const char kCompile[] = R"lua(
local protoc = require "protoc"
local dir = ...
local p = protoc.new()
p:addpath(dir)
p.include_imports = true
kinds = p:compilefile(dir .. "/kinds.proto")
legacy = p:compilefile(dir .. "/legacy.proto")
)lua";

const char kRun[] = R"lua(
local pb = require "pb"
local which, bytes, kinds, legacy = ...
if which == 0 then
  if pcall(pb.load, bytes) then
    for name in pb.types() do pcall(pb.decode, name, "") pcall(pb.encode, name, {}) end
  end
  return
end
assert(pb.load(kinds) and pb.load(legacy))
local types = { "kinds.All", "kinds.Inner", "legacy.Old" }
local name = types[which % #types + 1]
local ok, t = pcall(pb.decode, name, bytes)
if ok and t then
  local ok2, again = pcall(pb.encode, name, t)
  if ok2 and again then pcall(pb.decode, name, again) end
end
)lua";

std::string g_kinds, g_legacy;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    LuaState state;
    state.openLibraries(false);
    fuzz::runChunk(state, kCompile, {NACRE_PB_FIXTURES});
    g_kinds = fuzz::globalText(state, "kinds");
    g_legacy = fuzz::globalText(state, "legacy");
    if (g_kinds.empty() || g_legacy.empty())
        fuzz::fail();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    LuaState state;
    state.openLibraries(false);
    // The script catches every error the input causes; one escaping is a finding.
    fuzz::runChunk(state, kRun, {fuzz::bytes(data + 1, size - 1), g_kinds, g_legacy}, data[0]);
    return 0;
}
