// The script face of the socket channel: the channel component, the message buffer, and the
// delivery of received frames to "onServerMessage".
#include "shell/script/NetBindings.h"

#include "engine/core/Log.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaRegistry.h"
#include "engine/lua/LuaState.h"
#include "shell/net/ByteBuffer.h"
#include "shell/net/FrameBatch.h"
#include "shell/net/NetworkManager.h"
#include "shell/script/ShellBindings.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace nacre {

namespace {

// The addresses of these two variables serve as keys in the Lua registry; their contents are not
// used. Every script state has a registry of its own, so the same two keys work for each state.
char kDispatchKey; // the function that hands a batch of frames to the scripts
char kMessageKey;  // the metatable of received message buffers

NetworkManager* instance() { return NetworkManager::Instance(); }
void setInstance(NetworkManager* manager) { NetworkManager::setInstance(manager); }

// A script's value stays a script value, so the script gets back what it passed.
void addEvent(int32_t code, std::optional<LuaRef> value, std::optional<LuaTable> table)
{
    // A value that is absent or not set leaves arg as it was default-made, and a missing table
    // becomes an empty LuaTable, so AddEvent gets all three arguments however many the script
    // gave.
    MessgeEventArg arg;
    if (value && value->isSet())
        arg = *value;
    NetworkManager::AddEvent(code, std::move(arg), table.value_or(LuaTable()));
}

void callMethod(NetworkManager& nm, const std::string& func, std::optional<std::vector<LuaRef>> args)
{
    nm.CallMethod(func, args.value_or(std::vector<LuaRef>()));
}

// A bound buffer, or a received message sent on: its bytes go out as they came, and it is closed.
void sendMessage(NetworkManager& nm, lua_State* L, LuaRef value)
{
    LuaStackGuard guard(L);
    value.push(L);
    // Kept as an absolute index because the pushes below move the top of the stack.
    int idx = lua_gettop(L);
    detail::luaPushRegistry(L, &kMessageKey);
    // Recognises a received message by its metatable. The C call returns the real one, although
    // getmetatable in a script gives only the TAG value set as __metatable. The table check comes
    // first, as a bound buffer is not a table and takes the path further down.
    if (lua_istable(L, idx) && lua_getmetatable(L, idx) && lua_rawequal(L, -1, -2)) {
        lua_rawgeti(L, idx, 1);
        size_t n = 0;
        // Slot 1 holds the body string, or false once closed, for which lua_tolstring gives null.
        // The length comes back in n, so zero bytes inside the body are kept. The read position in
        // slot 2 is not looked at: a message that was partly read still goes out whole.
        const char* body = lua_tolstring(L, -1, &n);
        ByteBuffer buffer = body ? ByteBuffer(reinterpret_cast<const uint8_t*>(body), n) : ByteBuffer();
        if (!body) // closed already: what a closed buffer gives
            buffer.Close();
        // The same state the Lua Close leaves: false for the body and 0 for the position. It is
        // set before sending, so the message counts as closed whatever SendMessage does, and a
        // later read reports a closed buffer.
        lua_pushboolean(L, 0);
        lua_rawseti(L, idx, 1);
        lua_pushinteger(L, 0);
        lua_rawseti(L, idx, 2);
        return nm.SendMessage(buffer);
    }
    // Nil is turned into a null pointer here, so that it ends in the same "ByteBuffer expected"
    // error, which names the type the script did pass.
    ByteBuffer* buffer = lua_isnil(L, idx) ? nullptr : LuaStack<ByteBuffer*>::get(L, idx);
    if (!buffer)
        throw LuaArgError(2, std::string("ByteBuffer expected, got ") + luaL_typename(L, idx));
    nm.SendMessage(*buffer);
}

// A script number for an integer field of `size` bytes: whole, and within the field's signed or
// unsigned range (so hashes and colours sent as unsigned values arrive intact); anything else is
// refused rather than cut to fit.
uint64_t fieldBits(double v, int size)
{
    auto text = [](double x) {
        char s[32];
        // Fourteen significant digits is how Lua prints numbers by default, so the error shows the
        // value as the script would print it.
        std::snprintf(s, sizeof s, "%.14g", x);
        return std::string(s);
    };
    // 1.5 is refused here, and so is NaN, since it does not equal its own floor. Infinity equals
    // its floor and goes on to the range test, which refuses it.
    if (!(v == std::floor(v)) && !std::isinf(v))
        throw std::runtime_error(text(v) + " is not a whole number");
    // The range runs from the signed minimum up to, but not including, 2 to the power of the
    // field's bits. For size 1 that is -128 to below 256, so 255 fits and 256 does not. The open
    // upper end matters for size 8: 2^64 is exact as a double, while 2^64-1 would be rounded up to
    // it.
    double lo = -std::ldexp(1.0, size * 8 - 1);
    double hi = std::ldexp(1.0, size * 8);
    if (!(v >= lo && v < hi))
        throw std::runtime_error(text(v) + " does not fit in " + std::to_string(size) + " byte" +
                                 (size == 1 ? "" : "s") + " (" + text(lo) + " to " + text(hi - 1) + ")");
    // Converting a negative double straight to an unsigned type is undefined, so it passes through
    // int64_t first. For example -1 becomes 64 one bits, of which a one-byte field keeps the
    // lowest eight: 255.
    return v < 0 ? uint64_t(int64_t(v)) : uint64_t(v);
}

// The casts keep the low bytes of a value fieldBits has already checked, so nothing that counts is
// cut off. Signed and unsigned spellings of the same bits write the same bytes: -1 and 255 both
// give FF.
void writeByte(ByteBuffer& b, double v) { b.WriteByte(uint8_t(fieldBits(v, 1))); }
void writeShort(ByteBuffer& b, double v) { b.WriteShort(uint16_t(fieldBits(v, 2))); }
void writeInt(ByteBuffer& b, double v) { b.WriteInt(int32_t(uint32_t(fieldBits(v, 4)))); }
void writeLong(ByteBuffer& b, double v) { b.WriteLong(int64_t(fieldBits(v, 8))); }
void writeBytes(ByteBuffer& b, const LuaByteArray& bytes) { b.WriteBytes(bytes); }
void writeBuffer(ByteBuffer& b, std::string_view bytes) { b.WriteBuffer(bytes); }
void writeString(ByteBuffer& b, std::string_view text) { b.WriteString(text); }
LuaByteArray readBytes(ByteBuffer& b) { return b.ReadBytes(); }
LuaByteArray toBytes(ByteBuffer& b) { return b.ToBytes(); }
double getLength(ByteBuffer& b) { return double(b.GetLength()); }
// Script numbers are doubles, so a value beyond 2^53 may be rounded: 9007199254740993 arrives as
// 9007199254740992.
double readLong(ByteBuffer& b) { return double(b.ReadLong()); }

// What the message buffers' Lua side calls in C: the clock of the delivery's deadline (through the
// FFI, a few nanoseconds), and the log lines of a failed or missing handler.
double nacreNetClock()
{
    // Seconds from a steady clock, which does not jump when the system time is set. The Lua side
    // calls this by address through a cast to double (*)(void), so the signature here and that
    // cast must change together.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int logHandlerError(lua_State* L)
{
    // Called from deliver with the text that its traceback handler made of a script error.
    // Anything that is neither string nor number gives null and is logged as having no message.
    size_t n = 0;
    const char* s = lua_tolstring(L, 1, &n);
    Log::error("Failed to deliver socket event 105: " + (s ? std::string(s, n) : std::string("(no message)")));
    return 0;
}

int logMissingHandler(lua_State*)
{
    // deliver calls this at most once per batch, however many frames find no handler.
    LuaState::logMissingFunction("onServerMessage");
    return 0;
}

int byteArrayOf(lua_State* L)
{
    // The length is taken with the pointer, so a body with zero bytes in it becomes a byte array
    // of full size.
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    LuaStack<LuaByteArray>::push(L, LuaByteArray(s, s + n));
    return 1;
}

// Received messages are buffers of their own kind, made in Lua: a table holding the body as a
// string and the read position. Making one costs no call into C and reading one is compiled with
// the script, which a bound object per message could not match (its allocation and finalizer alone
// cost more than a whole message's parse). Every ByteBuffer member takes both kinds; the class
// table's members are these functions, which pass a bound buffer on to its own member.
const char kMessages[] = R"lua(
local clock, traceback, logError, logMissing, byteArray, class = ...
local ffi, bit = require 'ffi', require 'bit'
local byte, sub, format = string.byte, string.sub, string.format
local type, select, error, tostring, xpcall, getmetatable, setmetatable, rawset =
      type, select, error, tostring, xpcall, getmetatable, setmetatable, rawset
local bor, lshift = bit.bor, bit.lshift
clock = ffi.cast('double (*)(void)', clock)
local bits32 = ffi.new('union { int32_t i; float f; }')
local bits64 = ffi.new('union { int32_t w[2]; double d; }')
local hiWord, loWord = 1, 0
if not ffi.abi('le') then hiWord, loWord = 0, 1 end

local TAG = {}  -- what getmetatable gives for a message
local M = {}    -- the members of a message; [1] is its body (false once closed), [2] the bytes read
local function missing(k) error("'" .. tostring(k) .. "' is not a member of ByteBuffer", 3) end
local MESSAGE = {
  __index = M, __metatable = TAG,
  __newindex = function(_, k) missing(k) end,
  __tostring = function(self) return format('ByteBuffer: %p', self) end,
}
setmetatable(M, { __index = function(_, k) missing(k) end })

-- level: where the script called the member, counted from fail (tail calls leave no level)
local function fail(name, message, level) error('ByteBuffer.' .. name .. ': ' .. message, level) end
local function extra(name, n)
  error(format('ByteBuffer.%s: expected 0 arguments, got %d', name, n), 3)
end
-- The body and the position of the next n bytes, which are then read.
local function take(self, n, what, name)
  local b = self[1]
  if not b then fail(name, 'ByteBuffer has been closed', 4) end
  local p = self[2]
  local left = #b - p
  if left < n then
    fail(name, 'Failed to read ' .. what .. ' from a ByteBuffer: ' .. n .. ' bytes needed, ' .. left .. ' left', 4)
  end
  self[2] = p + n
  return b, p
end

-- Each member: the message's own code, or the bound buffer's member for anything else.
local function member(name, fn)
  local other = class[name]
  local f = function(self, ...)
    if getmetatable(self) ~= TAG then return other(self, ...) end
    if select('#', ...) ~= 0 then extra(name, select('#', ...)) end
    return fn(self)
  end
  M[name] = f
  rawset(class, name, f)
end
local function writer(name)
  local other = class[name]
  local f = function(self, ...)
    if getmetatable(self) ~= TAG then return other(self, ...) end
    error('ByteBuffer.' .. name .. ': ByteBuffer ' ..
          (self[1] and 'was made for reading and cannot be written' or 'has been closed'), 2)
  end
  M[name] = f
  rawset(class, name, f)
end

member('ReadByte', function(self)
  local b, p = take(self, 1, 'a byte', 'ReadByte')
  return (byte(b, p + 1))
end)
member('ReadShort', function(self)
  local b, p = take(self, 2, 'a short', 'ReadShort')
  local lo, hi = byte(b, p + 1, p + 2)
  return lo + hi * 256
end)
member('ReadInt', function(self)
  local b, p = take(self, 4, 'an int', 'ReadInt')
  local b0, b1, b2, b3 = byte(b, p + 1, p + 4)
  return bor(b0, lshift(b1, 8), lshift(b2, 16), lshift(b3, 24))
end)
member('ReadLong', function(self)
  local b, p = take(self, 8, 'a long', 'ReadLong')
  local b0, b1, b2, b3, b4, b5, b6, b7 = byte(b, p + 1, p + 8)
  local lo = bor(b0, lshift(b1, 8), lshift(b2, 16), lshift(b3, 24)) % 4294967296
  return bor(b4, lshift(b5, 8), lshift(b6, 16), lshift(b7, 24)) * 4294967296 + lo
end)
member('ReadFloat', function(self)
  local b, p = take(self, 4, 'a float', 'ReadFloat')
  local b0, b1, b2, b3 = byte(b, p + 1, p + 4)
  bits32.i = bor(lshift(b0, 24), lshift(b1, 16), lshift(b2, 8), b3)
  return bits32.f
end)
member('ReadDouble', function(self)
  local b, p = take(self, 8, 'a double', 'ReadDouble')
  local b0, b1, b2, b3, b4, b5, b6, b7 = byte(b, p + 1, p + 8)
  bits64.w[hiWord] = bor(lshift(b0, 24), lshift(b1, 16), lshift(b2, 8), b3)
  bits64.w[loWord] = bor(lshift(b4, 24), lshift(b5, 16), lshift(b6, 8), b7)
  return bits64.d
end)
member('ReadString', function(self)
  local b, p = take(self, 2, "a text's length", 'ReadString')
  local lo, hi = byte(b, p + 1, p + 2)
  local n = lo + hi * 256
  if #b - p - 2 < n then
    self[2] = p -- the count stays unread, as with any other failed read
    fail('ReadString', 'Failed to read a text from a ByteBuffer: ' .. n .. ' bytes needed, ' .. (#b - p - 2) .. ' left', 3)
  end
  self[2] = p + 2 + n
  return sub(b, p + 3, p + 2 + n)
end)
local function rest(self, name)
  local b = self[1]
  if not b then fail(name, 'ByteBuffer has been closed', 4) end
  local p = self[2]
  self[2] = #b
  return sub(b, p + 1)
end
member('ReadBuffer', function(self) local s = rest(self, 'ReadBuffer') return s end)
member('ReadBytes', function(self) return byteArray(rest(self, 'ReadBytes')) end)
member('GetLength', function(self) local b = self[1] return b and #b or 0 end)
member('ToBytes', function(self)
  local b = self[1]
  if not b then fail('ToBytes', 'ByteBuffer has been closed', 3) end
  return byteArray(b)
end)
member('Flush', function() end)
member('Close', function(self) self[1] = false self[2] = 0 end)
for _, name in ipairs({ 'WriteByte', 'WriteShort', 'WriteInt', 'WriteLong', 'WriteFloat', 'WriteDouble',
                        'WriteString', 'WriteBytes', 'WriteBuffer' }) do
  writer(name)
end

-- Hands the n bytes of whole frames at p (C memory, valid for the call) to onServerMessage, one
-- message each, until they are done or the clock passes the deadline; returns the bytes and the
-- frames delivered. The clock is read after every message while handlers are slow and every few
-- dozen while they are quick.
local bytes, str = ffi.typeof('const uint8_t *'), ffi.string
local function deliver(p, n, deadline)
  p = ffi.cast(bytes, p)
  local at, frames = 0, 0
  local since, stride, last, warned = 0, 1, clock(), false
  while at + 2 <= n do
    local len = p[at] + p[at + 1] * 256
    if at + 2 + len > n then break end
    local message = setmetatable({ str(p + at + 2, len), 0 }, MESSAGE)
    at = at + 2 + len
    frames = frames + 1
    local f = onServerMessage
    if type(f) == 'function' then
      local ok, err = xpcall(f, traceback, message)
      if not ok then logError(err) end
    elseif not warned then
      warned = true
      logMissing()
    end
    since = since + 1
    if since >= stride then
      local now = clock()
      if now >= deadline then break end
      if now - last < 5e-5 then
        if stride < 64 then stride = stride * 2 end
      else
        stride = 1
      end
      last, since = now, 0
    end
  end
  return at, frames
end
return deliver, MESSAGE
)lua";

// Runs the Lua chunk above once for a state. For each member it names, the chunk fetches the bound
// function from the ByteBuffer class and puts its own in that place. The new function handles
// received messages in Lua and passes other values to the bound one. The class must therefore be
// registered before this is called.
void bindMessages(lua_State* L)
{
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    int handler = lua_gettop(L);
    // One is taken off the size to leave out the closing zero of the C string. The "=" makes Lua
    // show the chunk name as plain ByteBuffer in error messages.
    if (luaL_loadbuffer(L, kMessages, sizeof kMessages - 1, "=ByteBuffer") != 0)
        throw std::logic_error(std::string("socket messages: ") + lua_tostring(L, -1));
    // The six values are pushed in the order the chunk's first line unpacks them: clock,
    // traceback, logError, logMissing, byteArray, class. A new one has to be added in both places
    // and in the argument count of lua_pcall. The clock goes as a bare address because the chunk
    // casts it to an FFI function.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&nacreNetClock));
    luaPushTraceback(L);
    lua_pushcfunction(L, logHandlerError);
    lua_pushcfunction(L, logMissingHandler);
    lua_pushcfunction(L, byteArrayOf);
    lua_getglobal(L, "ByteBuffer");
    if (lua_pcall(L, 6, 2, handler) != 0)
        throw std::logic_error(std::string("socket messages: ") + lua_tostring(L, -1));
    // The chunk returns deliver and then MESSAGE, so the metatable is on top and is stored first;
    // swapping these two lines would put each value under the other's key.
    detail::luaSetRegistry(L, &kMessageKey);
    detail::luaSetRegistry(L, &kDispatchKey);
}

} // namespace

// Hands over the frames from batch.at onwards and moves batch.at past those delivered. Take frames
// of 5 and 3 bytes, lengths included: if the deadline passes during the first, deliver returns 5
// and 1, and the next call starts at byte 5 with 3 bytes left. A frame that is not complete at the
// end stays in the batch.
void deliverFrames(LuaState& state, FrameBatch& batch, double deadline)
{
    // This may be another Lua thread than the one bindMessages used, but threads of a state share
    // one registry, so the key still finds deliver.
    lua_State* L = state.running();
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    detail::luaPushRegistry(L, &kDispatchKey);
    // The registry gives nil when bindNetTypes has not run for this state.
    if (!lua_isfunction(L, -1))
        throw std::runtime_error("the socket channel is not bound in this script state");
    // A bare pointer into the batch, so bytes must not be resized or freed while the handlers run.
    // Each body is copied into a Lua string, so a message that a script keeps does not depend on
    // the batch.
    lua_pushlightuserdata(L, batch.bytes.data() + batch.at);
    lua_pushnumber(L, double(batch.bytes.size() - batch.at));
    // The deadline is tested after messages, not before, so at least one complete frame is
    // delivered even if it has already passed. While a group takes under 50 microseconds the
    // number of messages between tests doubles, up to 64, so quick handlers can run a little over;
    // a slower group brings it back to 1.
    lua_pushnumber(L, deadline);
    luaCallTraced(L, guard.top, 3, 2);
    // A frame whose handler raised an error is counted as well, since deliver catches the error
    // per message. It is logged and not delivered again.
    batch.at += size_t(lua_tonumber(L, -2));
    batch.delivered += size_t(lua_tonumber(L, -1));
}

// A deadline for deliverFrames has to be built from this clock, as its zero point is arbitrary:
// deliveryClock() + 0.005 allows five milliseconds.
double deliveryClock() { return nacreNetClock(); }

void bindNetTypes(LuaState& state)
{
    // The member names here and in the Lua chunk have to be kept in step: one added only here
    // works on bound buffers, but a received message answers that it is not a member. Reading does
    // not always return the number written: WriteShort(-1) stores FF FF, which ReadShort gives as
    // 65535, and WriteInt(4294967295) reads back as -1. By byte order, the integer 1 is stored as
    // 01 00 00 00 and the float 1.0 as 3F 80 00 00.
    LuaClass<ByteBuffer>(state, "ByteBuffer", "A binary message: written in order, or read from the start; integers little-endian, floats big-endian.")
        .constructor<ByteBuffer(), ByteBuffer(std::string), ByteBuffer(LuaByteArray)>(
            "bytes", "A buffer for writing, or with bytes one for reading them.")
        .method<&ByteBuffer::Close>("Close", "Closes the buffer; its length reads 0 from then on.")
        .method<&writeByte>("WriteByte", "v: integer", "Writes one byte: -128 to 255.")
        .method<&writeInt>("WriteInt", "v: integer", "Writes a 4-byte integer: -2^31 to 2^32-1.")
        .method<&writeShort>("WriteShort", "v: integer", "Writes a 2-byte integer: -32768 to 65535.")
        .method<&writeLong>("WriteLong", "v: integer", "Writes an 8-byte integer: -2^63 to 2^64-1.")
        .method<&ByteBuffer::WriteFloat>("WriteFloat", "v", "Writes a 4-byte float.")
        .method<&ByteBuffer::WriteDouble>("WriteDouble", "v", "Writes an 8-byte float.")
        .method<&writeString>("WriteString", "v", "Writes a 2-byte byte count, then the text's UTF-8 bytes.")
        .method<&writeBytes>("WriteBytes", "v", "Writes the bytes as they are, with no count.")
        .method<&writeBuffer>("WriteBuffer", "v", "Writes the string's bytes as they are, with no count.")
        .method<&ByteBuffer::ReadByte>("ReadByte", "Reads one byte.")
        .method<&ByteBuffer::ReadInt>("ReadInt", "Reads a 4-byte signed integer.")
        .method<&ByteBuffer::ReadShort>("ReadShort", "Reads a 2-byte unsigned integer.")
        .method<&readLong>("ReadLong", "Reads an 8-byte signed integer (exact up to 2^53).")
        .method<&ByteBuffer::ReadFloat>("ReadFloat", "Reads a 4-byte float.")
        .method<&getLength>("GetLength", "The number of bytes in the buffer, whatever the read position.")
        .method<&ByteBuffer::ReadDouble>("ReadDouble", "Reads an 8-byte float.")
        .method<&ByteBuffer::ReadString>("ReadString", "Reads a 2-byte byte count, then that many bytes as text.")
        .method<&readBytes>("ReadBytes", "Reads every byte left, as a byte array.")
        .method<&ByteBuffer::ReadBuffer>("ReadBuffer", "Reads every byte left, as a string.")
        .method<&toBytes>("ToBytes", "Every byte of the buffer, as a byte array.")
        .method<&ByteBuffer::Flush>("Flush", "Does nothing: writes go straight to the buffer.");
    // Has to follow the registration above, because the chunk takes the bound members from the
    // finished class and replaces them there.
    bindMessages(state.L());

    // AddEvent is a plain function, so a script can queue an event without a channel object, while
    // the methods need one, usually Instance. SendMessage goes through the wrapper above so that
    // it takes a received message as well as a bound buffer.
    LuaClass<NetworkManager, Behaviour>(state, "NetworkManager",
                                        "The TCP channel to the game server: messages of a 2-byte length and a body.")
        .method<&NetworkManager::ConnectServer>(
            "ConnectServer", "host, port, success: fun(), failure: fun()",
            "Connects to host:port; success or failure is called on a later frame.")
        .method<&NetworkManager::OnInit>("OnInit", "Calls the global script function \"Start\".")
        .method<&NetworkManager::Unload>("Unload", "Calls the global script function \"Unload\".")
        .method<&callMethod>("CallMethod", "func, args", "Calls the global script function func with the values of args.")
        .function<&addEvent>("AddEvent", "code, value, table", "Queues a channel event as if the channel had produced it.")
        .method<&NetworkManager::IsConnected>("IsConnected", "Whether the connection is open.")
        .method<&NetworkManager::Disconnect>("Disconnect", "Closes the connection; \"onDisconnectBySocket\" follows.")
        .method<&NetworkManager::SendConnect>("SendConnect", "Makes the socket client if there is none.")
        .method<&sendMessage>("SendMessage", "buffer: ByteBuffer", "Sends exactly the buffer's bytes, then closes the buffer.")
        .staticProperty<&instance, &setInstance>("Instance", "The channel start-up added; scripts may replace it.");
}

} // namespace nacre
