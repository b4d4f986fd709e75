/*
 * Gives scripts their events, per-frame beats, coroutine waits and value types, all written in Lua
 * and embedded here as string literals. openBridgeLibrary() compiles and runs these chunks in
 * table order; they hand their results to each other and to scripts through globals. During play,
 * calling UpdateBeat runs its handlers and then CoUpdateBeat, whose first handler resumes the
 * coroutines whose wait is over. A second pair of tables describes the same functions in words,
 * and describe() copies it into the API record when the Lua state has one.
 */
#include "engine/lua/BridgeLibrary.h"

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"

#include <lua.hpp>

#include <string>
#include <string_view>

namespace nacre {

namespace {

// An event: handlers (a function, optionally with the object it is called on) run in the order
// they were added. A handler that fails does not keep the others from running; the failures are
// raised together once all have run, each with its traceback.
const char kEvent[] = R"lua(
local setmetatable, type, error, xpcall, tostring = setmetatable, type, error, xpcall, tostring
local traceback, concat = debug.traceback, table.concat

Event = {}
Event.__index = Event

function Event.New(name)
  return setmetatable({name = name or "Event", handlers = {}, depth = 0, dirty = false}, Event)
end

function Event:Add(func, obj)
  if type(func) ~= "function" then
    error(self.name .. ":Add expects a function, got " .. type(func), 2)
  end
  local handler = {func = func, obj = obj}
  local handlers = self.handlers
  handlers[#handlers + 1] = handler
  return handler
end

local function compact(self)
  local kept = {}
  for _, h in ipairs(self.handlers) do
    if not h.removed then kept[#kept + 1] = h end
  end
  self.handlers = kept
  self.dirty = false
end

-- Takes the function and object given to Add, or the handler Add returned.
function Event:Remove(func, obj)
  for _, h in ipairs(self.handlers) do
    if not h.removed and (h == func or (h.func == func and h.obj == obj)) then
      h.removed = true
      self.dirty = true
      if self.depth == 0 then compact(self) end
      return true
    end
  end
  return false
end

function Event:Count()
  local n = 0
  for _, h in ipairs(self.handlers) do
    if not h.removed then n = n + 1 end
  end
  return n
end

function Event:Clear()
  for _, h in ipairs(self.handlers) do h.removed = true end
  self.dirty = true
  if self.depth == 0 then compact(self) end
end

function Event:__call(...)
  local handlers = self.handlers
  local errors
  self.depth = self.depth + 1
  -- Handlers added during the call wait for the next one.
  for i = 1, #handlers do
    local h = handlers[i]
    if not h.removed then
      local ok, err
      if h.obj ~= nil then
        ok, err = xpcall(h.func, traceback, h.obj, ...)
      else
        ok, err = xpcall(h.func, traceback, ...)
      end
      if not ok then
        errors = errors or {}
        errors[#errors + 1] = tostring(err)
      end
    end
  end
  self.depth = self.depth - 1
  if self.dirty and self.depth == 0 then compact(self) end
  if errors then error(concat(errors, "\n"), 0) end
end
)lua";

// The three tables the per-frame ticker calls, and CoUpdateBeat, which runs right after each
// update beat and carries the coroutine helpers.
const char kBeats[] = R"lua(
local setmetatable, pcall, error, tostring = setmetatable, pcall, error, tostring
local call = Event.__call

local co = Event.New("CoUpdateBeat")
local Update = setmetatable({}, {__index = Event})
Update.__index = Update
function Update:__call(dt, unscaledDt)
  local ok, err = pcall(call, self, dt, unscaledDt)
  local ok2, err2 = pcall(call, co, dt, unscaledDt)
  if not ok and not ok2 then error(tostring(err) .. "\n" .. tostring(err2), 0) end
  if not ok then error(err, 0) end
  if not ok2 then error(err2, 0) end
end

UpdateBeat = setmetatable(Event.New("UpdateBeat"), Update)
LateUpdateBeat = Event.New("LateUpdateBeat")
FixedUpdateBeat = Event.New("FixedUpdateBeat")
CoUpdateBeat = co
)lua";

// Routines in script: coroutine.start runs the first step at once; inside a coroutine,
// coroutine.wait(seconds) waits for game time, coroutine.step(n) for n frames,
// coroutine.waitUntil(f) until f() is true and coroutine.www(operation) until operation.isDone.
// A wait begun during a frame is first counted on the next one.
const char kCoroutine[] = R"lua(
local create, resume, running, yield = coroutine.create, coroutine.resume, coroutine.running, coroutine.yield
local traceback, error, type, tostring, pcall, concat = debug.traceback, error, type, tostring, pcall, table.concat

local waits = {}
local order = {}
local frame = 0

local function schedule(co, w)
  w.since = frame
  if not waits[co] then order[#order + 1] = co end
  waits[co] = w
  return yield()
end

local function current(name)
  local co = running()
  if co == nil then error("coroutine." .. name .. " must be called from inside a coroutine", 3) end
  return co
end

local function step(co, ...)
  local ok, err = resume(co, ...)
  if not ok then return traceback(co, tostring(err)) end
end

function coroutine.start(f, ...)
  if type(f) ~= "function" then error("coroutine.start expects a function, got " .. type(f), 2) end
  local co = create(f)
  local err = step(co, ...)
  if err then error(err, 0) end
  return co
end

function coroutine.wait(seconds)
  if type(seconds) ~= "number" then error("coroutine.wait expects seconds, got " .. type(seconds), 2) end
  return schedule(current("wait"), {kind = 1, left = seconds})
end

function coroutine.step(frames)
  return schedule(current("step"), {kind = 2, left = frames or 1})
end

function coroutine.waitUntil(cond)
  if type(cond) ~= "function" then error("coroutine.waitUntil expects a function, got " .. type(cond), 2) end
  return schedule(current("waitUntil"), {kind = 3, cond = cond})
end

function coroutine.www(operation)
  if operation == nil then error("coroutine.www expects an asynchronous operation", 2) end
  return schedule(current("www"), {kind = 3, cond = function() return operation.isDone end})
end

function coroutine.stop(co)
  waits[co] = nil
end

local function update(dt)
  local n = #order
  local kept, errors = {}, nil
  for i = 1, n do
    local co = order[i]
    local w = waits[co]
    if w then
      local ready = false
      if w.since < frame then
        if w.kind == 1 then
          w.left = w.left - dt
          ready = w.left <= 0
        elseif w.kind == 2 then
          w.left = w.left - 1
          ready = w.left <= 0
        else
          local ok, r = pcall(w.cond)
          if not ok then -- a failing condition ends the wait and the coroutine with it
            errors = errors or {}
            errors[#errors + 1] = tostring(r)
            w.failed = true
            ready = true
          else
            ready = r and true or false
          end
        end
      end
      if ready then
        waits[co] = nil
        local err = not w.failed and step(co)
        if err then
          errors = errors or {}
          errors[#errors + 1] = err
        end
      else
        kept[#kept + 1] = co
      end
    end
  end
  for i = n + 1, #order do kept[#kept + 1] = order[i] end
  order = kept
  frame = frame + 1
  if errors then error(concat(errors, "\n"), 0) end
end

CoUpdateBeat:Add(update)
)lua";

// Each value is a plain table whose metatable is its class. A stored field such as v.x is read
// directly; a missing key goes to C.__index, which tries methods, then getters, so v.magnitude is
// computed on each read. rawget there keeps v.zero from falling through to the class statics.
// Statics build a new table per read, so changing one Vector3.zero leaves the next untouched. Rect
// uses new2 and Quaternion uses new3, both chunk locals, so those sections must stay below the
// vectors. Slerp blends linearly above a dot product of 0.9995, where dividing by sin(th) would
// lose precision.
const char kValues[] = R"lua(
local sqrt, setmetatable, getmetatable, rawget, tostring, type = math.sqrt, setmetatable, getmetatable, rawget, tostring, type
local min, max = math.min, math.max

local function clamp01(t) return max(0, min(1, t)) end

-- A value class: instance methods and computed properties, constructors by New and by call,
-- and static properties that hand out fresh values.
local function class(getters, statics, new)
  local C = {}
  C.__index = function(t, k)
    local m = rawget(C, k)
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(t) end
  end
  C.New = new
  setmetatable(C, {
    __call = function(_, ...) return new(...) end,
    __index = function(_, k)
      local s = statics[k]
      if s ~= nil then return s() end
    end,
  })
  return C
end

local g2, s2 = {}, {}
local function new2(x, y) return setmetatable({x = x or 0, y = y or 0}, Vector2) end
Vector2 = class(g2, s2, new2)
function Vector2:Set(x, y) self.x, self.y = x or 0, y or 0 return self end
function Vector2:Get() return self.x, self.y end
function Vector2:Clone() return new2(self.x, self.y) end
function Vector2:SqrMagnitude() return self.x * self.x + self.y * self.y end
function Vector2:Magnitude() return sqrt(self.x * self.x + self.y * self.y) end
function Vector2:Normalize()
  local m = self:Magnitude()
  if m > 1e-5 then self.x, self.y = self.x / m, self.y / m else self.x, self.y = 0, 0 end
  return self
end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Distance(a, b) local dx, dy = a.x - b.x, a.y - b.y return sqrt(dx * dx + dy * dy) end
function Vector2.Lerp(a, b, t) t = clamp01(t) return new2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Scale(a, b) return new2(a.x * b.x, a.y * b.y) end
g2.magnitude = Vector2.Magnitude
g2.sqrMagnitude = Vector2.SqrMagnitude
g2.normalized = function(v) return v:Clone():Normalize() end
s2.zero = function() return new2(0, 0) end
s2.one = function() return new2(1, 1) end
s2.up = function() return new2(0, 1) end
s2.down = function() return new2(0, -1) end
s2.left = function() return new2(-1, 0) end
s2.right = function() return new2(1, 0) end
Vector2.__add = function(a, b) return new2(a.x + b.x, a.y + b.y) end
Vector2.__sub = function(a, b) return new2(a.x - b.x, a.y - b.y) end
Vector2.__mul = function(a, b)
  if type(a) == "number" then return new2(a * b.x, a * b.y) end
  if type(b) == "number" then return new2(a.x * b, a.y * b) end
  return new2(a.x * b.x, a.y * b.y)
end
Vector2.__div = function(a, b) return new2(a.x / b, a.y / b) end
Vector2.__unm = function(a) return new2(-a.x, -a.y) end
Vector2.__eq = function(a, b) return a.x == b.x and a.y == b.y end
Vector2.__tostring = function(v) return "(" .. tostring(v.x) .. ", " .. tostring(v.y) .. ")" end

local g3, s3 = {}, {}
local function new3(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector3) end
Vector3 = class(g3, s3, new3)
function Vector3:Set(x, y, z) self.x, self.y, self.z = x or 0, y or 0, z or 0 return self end
function Vector3:Get() return self.x, self.y, self.z end
function Vector3:Clone() return new3(self.x, self.y, self.z) end
function Vector3:SqrMagnitude() return self.x * self.x + self.y * self.y + self.z * self.z end
function Vector3:Magnitude() return sqrt(self:SqrMagnitude()) end
function Vector3:Normalize()
  local m = self:Magnitude()
  if m > 1e-5 then self.x, self.y, self.z = self.x / m, self.y / m, self.z / m else self.x, self.y, self.z = 0, 0, 0 end
  return self
end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
  return new3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.Distance(a, b) return (a - b):Magnitude() end
function Vector3.Lerp(a, b, t)
  t = clamp01(t)
  return new3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Scale(a, b) return new3(a.x * b.x, a.y * b.y, a.z * b.z) end
g3.magnitude = Vector3.Magnitude
g3.sqrMagnitude = Vector3.SqrMagnitude
g3.normalized = function(v) return v:Clone():Normalize() end
s3.zero = function() return new3(0, 0, 0) end
s3.one = function() return new3(1, 1, 1) end
s3.up = function() return new3(0, 1, 0) end
s3.down = function() return new3(0, -1, 0) end
s3.left = function() return new3(-1, 0, 0) end
s3.right = function() return new3(1, 0, 0) end
s3.forward = function() return new3(0, 0, 1) end
s3.back = function() return new3(0, 0, -1) end
Vector3.__add = function(a, b) return new3(a.x + b.x, a.y + b.y, a.z + b.z) end
Vector3.__sub = function(a, b) return new3(a.x - b.x, a.y - b.y, a.z - b.z) end
Vector3.__mul = function(a, b)
  if type(a) == "number" then return new3(a * b.x, a * b.y, a * b.z) end
  if type(b) == "number" then return new3(a.x * b, a.y * b, a.z * b) end
  return new3(a.x * b.x, a.y * b.y, a.z * b.z)
end
Vector3.__div = function(a, b) return new3(a.x / b, a.y / b, a.z / b) end
Vector3.__unm = function(a) return new3(-a.x, -a.y, -a.z) end
Vector3.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
Vector3.__tostring = function(v)
  return "(" .. tostring(v.x) .. ", " .. tostring(v.y) .. ", " .. tostring(v.z) .. ")"
end

local gc, sc = {}, {}
local function newc(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Color) end
Color = class(gc, sc, newc)
function Color:Set(r, g, b, a) self.r, self.g, self.b, self.a = r or 0, g or 0, b or 0, a or 1 return self end
function Color:Get() return self.r, self.g, self.b, self.a end
function Color:Clone() return newc(self.r, self.g, self.b, self.a) end
function Color.Lerp(x, y, t)
  t = clamp01(t)
  return newc(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end
gc.grayscale = function(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end
local named = {
  white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1},
  yellow = {1, 0.92156863, 0.015686275, 1}, cyan = {0, 1, 1, 1}, magenta = {1, 0, 1, 1},
  gray = {0.5, 0.5, 0.5, 1}, grey = {0.5, 0.5, 0.5, 1}, clear = {0, 0, 0, 0},
}
for name, c in pairs(named) do
  sc[name] = function() return newc(c[1], c[2], c[3], c[4]) end
end
Color.__add = function(x, y) return newc(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a) end
Color.__sub = function(x, y) return newc(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a) end
Color.__mul = function(x, y)
  if type(x) == "number" then x, y = y, x end
  if type(y) == "number" then return newc(x.r * y, x.g * y, x.b * y, x.a * y) end
  return newc(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a)
end
Color.__div = function(x, d) return newc(x.r / d, x.g / d, x.b / d, x.a / d) end
Color.__eq = function(x, y) return x.r == y.r and x.g == y.g and x.b == y.b and x.a == y.a end
Color.__tostring = function(c)
  return "RGBA(" .. tostring(c.r) .. ", " .. tostring(c.g) .. ", " .. tostring(c.b) .. ", " .. tostring(c.a) .. ")"
end

local g4, s4 = {}, {}
local function new4(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, Vector4) end
Vector4 = class(g4, s4, new4)
function Vector4:Set(x, y, z, w) self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0 return self end
function Vector4:Get() return self.x, self.y, self.z, self.w end
function Vector4:Clone() return new4(self.x, self.y, self.z, self.w) end
function Vector4:Magnitude() return sqrt(self.x * self.x + self.y * self.y + self.z * self.z + self.w * self.w) end
function Vector4.Lerp(a, b, t)
  t = clamp01(t)
  return new4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end
g4.magnitude = Vector4.Magnitude
s4.zero = function() return new4(0, 0, 0, 0) end
s4.one = function() return new4(1, 1, 1, 1) end
Vector4.__add = function(a, b) return new4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return new4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__mul = function(a, b)
  if type(a) == "number" then a, b = b, a end
  return new4(a.x * b, a.y * b, a.z * b, a.w * b)
end
Vector4.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
Vector4.__tostring = function(v)
  return "(" .. tostring(v.x) .. ", " .. tostring(v.y) .. ", " .. tostring(v.z) .. ", " .. tostring(v.w) .. ")"
end

-- Rotations as the engine keeps them; Euler angles in degrees, applied z, then x, then y.
local sin, cos, asin, atan2, acos, abs = math.sin, math.cos, math.asin, math.atan2, math.acos, math.abs
local rad, deg = math.pi / 180, 180 / math.pi
local gq, sq = {}, {}
local function newq(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Quaternion) end
local function mulq(a, b)
  return newq(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
local function normq(q)
  local n = sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w)
  if n < 1e-12 then return newq() end
  return newq(q.x / n, q.y / n, q.z / n, q.w / n)
end
Quaternion = class(gq, sq, newq)
function Quaternion:Set(x, y, z, w) self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 1 return self end
function Quaternion:Get() return self.x, self.y, self.z, self.w end
function Quaternion:Clone() return newq(self.x, self.y, self.z, self.w) end
function Quaternion.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  local hx, hy, hz = (x or 0) * rad / 2, (y or 0) * rad / 2, (z or 0) * rad / 2
  local qx, qy, qz = newq(sin(hx), 0, 0, cos(hx)), newq(0, sin(hy), 0, cos(hy)), newq(0, 0, sin(hz), cos(hz))
  return mulq(mulq(qy, qx), qz)
end
function Quaternion.AngleAxis(angle, axis)
  local n = sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z)
  if n < 1e-12 then return newq() end
  local h = angle * rad / 2
  local s = sin(h) / n
  return newq(axis.x * s, axis.y * s, axis.z * s, cos(h))
end
function Quaternion.Inverse(q) return newq(-q.x, -q.y, -q.z, q.w) end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Quaternion.Angle(a, b)
  local d = abs(Quaternion.Dot(normq(a), normq(b)))
  return 2 * acos(min(1, d)) * deg
end
function Quaternion.Slerp(a, b, t)
  t = clamp01(t)
  local d = Quaternion.Dot(a, b)
  if d < 0 then b, d = newq(-b.x, -b.y, -b.z, -b.w), -d end
  if d > 0.9995 then
    return normq(newq(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t))
  end
  local th = acos(d)
  local sa, sb = sin((1 - t) * th) / sin(th), sin(t * th) / sin(th)
  return newq(a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, a.w * sa + b.w * sb)
end
function Quaternion:Normalize()
  local q = normq(self)
  self.x, self.y, self.z, self.w = q.x, q.y, q.z, q.w
  return self
end
gq.normalized = function(q) return normq(q) end
gq.eulerAngles = function(q)
  local sx = max(-1, min(1, 2 * (q.w * q.x - q.y * q.z)))
  local function wrap(d) if d < 0 then return d + 360 end return d end
  return new3(wrap(asin(sx) * deg), wrap(atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y)) * deg),
              wrap(atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.x * q.x + q.z * q.z)) * deg))
end
sq.identity = function() return newq(0, 0, 0, 1) end
Quaternion.__mul = function(a, b)
  if getmetatable(b) == Quaternion or b.w ~= nil then return mulq(a, b) end
  -- a vector turned by the rotation
  local tx, ty, tz = 2 * (a.y * b.z - a.z * b.y), 2 * (a.z * b.x - a.x * b.z), 2 * (a.x * b.y - a.y * b.x)
  return new3(b.x + a.w * tx + (a.y * tz - a.z * ty), b.y + a.w * ty + (a.z * tx - a.x * tz),
              b.z + a.w * tz + (a.x * ty - a.y * tx))
end
Quaternion.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
Quaternion.__tostring = function(q)
  return "(" .. tostring(q.x) .. ", " .. tostring(q.y) .. ", " .. tostring(q.z) .. ", " .. tostring(q.w) .. ")"
end

local gr, sr = {}, {}
local function newr(x, y, w, h) return setmetatable({x = x or 0, y = y or 0, width = w or 0, height = h or 0}, Rect) end
Rect = class(gr, sr, newr)
function Rect:Set(x, y, w, h) self.x, self.y, self.width, self.height = x or 0, y or 0, w or 0, h or 0 return self end
function Rect:Clone() return newr(self.x, self.y, self.width, self.height) end
function Rect:Contains(p)
  return p.x >= self.x and p.x < self.x + self.width and p.y >= self.y and p.y < self.y + self.height
end
function Rect:Overlaps(o)
  return o.x < self.x + self.width and o.x + o.width > self.x and o.y < self.y + self.height and o.y + o.height > self.y
end
gr.xMin = function(r) return r.x end
gr.yMin = function(r) return r.y end
gr.xMax = function(r) return r.x + r.width end
gr.yMax = function(r) return r.y + r.height end
gr.position = function(r) return new2(r.x, r.y) end
gr.size = function(r) return new2(r.width, r.height) end
gr.center = function(r) return new2(r.x + r.width / 2, r.y + r.height / 2) end
sr.zero = function() return newr(0, 0, 0, 0) end
Rect.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
Rect.__tostring = function(r)
  return "(x:" .. tostring(r.x) .. ", y:" .. tostring(r.y) .. ", width:" .. tostring(r.width) .. ", height:" ..
         tostring(r.height) .. ")"
end
)lua";

// One embedded chunk as the Lua loader needs it. The pointers refer to string literals and to the
// constant arrays above, which live as long as the program, so nothing here is owned or freed.
struct Module {
    const char* chunkName;
    const char* source;
    // Length in bytes without the terminating zero, which would otherwise reach the Lua parser as
    // a stray character after the last statement. The sizeof in the table works only because the
    // sources are arrays: declared as const char*, kEvent would give 8 - 1 = 7 bytes on a 64-bit
    // platform.
    size_t size;
};

// The order is a dependency order. Beats reads Event.__call and calls Event.New while it loads,
// and Coroutine ends by adding its update function to CoUpdateBeat, so either of them moved up
// would fail on a nil global. Values needs none of the others. Because Coroutine adds its handler
// during loading, it stands ahead of the handlers scripts add to CoUpdateBeat later. A new chunk
// needs its own array and a row here, below whatever it uses at load time.
const Module kModules[] = {
    {"@bridge/Event.lua", kEvent, sizeof kEvent - 1},
    {"@bridge/Beats.lua", kBeats, sizeof kBeats - 1},
    {"@bridge/Coroutine.lua", kCoroutine, sizeof kCoroutine - 1},
    {"@bridge/Values.lua", kValues, sizeof kValues - 1},
};

// What the library's Lua code gives scripts, for the API record; kept beside the code it describes.
struct Described {
    // The Lua table the member belongs to, matched by its text with a name in kDescribedClasses.
    // The beats belong to no table and leave it empty. It must not be null, because describe()
    // builds a string_view from it.
    const char* cls;
    // Decides how describe() reads params and whether the member counts as static. A Function is
    // called with a dot and gets no object, as in Vector3.Dot(a, b); a Method is called with a
    // colon, as in v:Clone(); an Operator is a metamethod that Lua calls for an expression.
    LuaApiMember::Kind kind;
    // The key exactly as the Lua code spells it, so operators appear under their metamethod names,
    // such as __add for a + b.
    const char* name;
    // A question mark after a name means the argument may be left out, and what follows the arrow
    // is the result: "-> number, number" takes nothing and returns two numbers. The object before
    // the colon is not listed, and a binary operator names just its right operand. A member with
    // neither parameters nor result, such as Event:Clear, has an empty string.
    const char* params; // "name: type, ... -> result" (a property: its type)
    // Says what the signature cannot. A default stands in brackets, as in "waits that many frames
    // (1)", which matches frames or 1 in coroutine.step.
    const char* text;
};

using K = LuaApiMember::Kind;

// Kept by hand: describe() copies the rows without comparing them to the Lua code, so a changed
// function needs its row changed too. Equality and tostring of the value types have no rows, and
// statics such as zero are named in the class texts instead. Several texts rest on details of the
// code. "Zero stays zero" covers any vector of length 1e-5 or less. "0 to 360" holds because
// eulerAngles adds 360 to a negative angle, so -90 reads as 270. Rect(0, 0, 10, 5) does not
// contain x = 10, because the upper comparison is strict.
const Described kDescribed[] = {
    {"", K::Property, "UpdateBeat", "Event", "Called every frame with the frame's time step and its unscaled step."},
    {"", K::Property, "LateUpdateBeat", "Event", "Called every frame after every update."},
    {"", K::Property, "FixedUpdateBeat", "Event", "Called every fixed step with the step's length."},
    {"", K::Property, "CoUpdateBeat", "Event", "Called right after each update beat; runs the coroutine helpers."},

    {"Event", K::Function, "New", "name?: string -> Event", "A new event; the name appears in its errors."},
    {"Event", K::Method, "Add", "func: function, obj?: any -> table",
     "Adds a handler (called with obj first when given); returns it for Remove."},
    {"Event", K::Method, "Remove", "func: function|table, obj?: any -> boolean",
     "Removes a handler by its function and object, or by what Add returned."},
    {"Event", K::Method, "Count", "-> integer", "The number of handlers."},
    {"Event", K::Method, "Clear", "", "Removes every handler."},
    {"Event", K::Operator, "__call", "...: any",
     "Calls every handler in order; failures are raised together once all have run."},

    {"coroutine", K::Function, "start", "f: function, ...: any -> thread",
     "Runs f as a coroutine; its first step runs at once."},
    {"coroutine", K::Function, "wait", "seconds: number", "Inside a coroutine: waits that many seconds of game time."},
    {"coroutine", K::Function, "step", "frames?: integer", "Inside a coroutine: waits that many frames (1)."},
    {"coroutine", K::Function, "waitUntil", "cond: fun(): boolean", "Inside a coroutine: waits until cond() is true."},
    {"coroutine", K::Function, "www", "operation: AsyncOperation",
     "Inside a coroutine: waits until the operation (a web or resource request) is done."},
    {"coroutine", K::Function, "stop", "co: thread", "Ends the coroutine's wait: it never resumes."},

    {"Vector2", K::Property, "x", "number", "The first component."},
    {"Vector2", K::Property, "y", "number", "The second component."},
    {"Vector2", K::Property, "magnitude", "number", "Its length."},
    {"Vector2", K::Property, "sqrMagnitude", "number", "Its length squared."},
    {"Vector2", K::Property, "normalized", "Vector2", "A copy of length 1 (zero stays zero)."},
    {"Vector2", K::Function, "New", "x?: number, y?: number -> Vector2", "A new vector; Vector2(x, y) does the same."},
    {"Vector2", K::Method, "Set", "x?: number, y?: number -> Vector2", "Sets the components."},
    {"Vector2", K::Method, "Get", "-> number, number", "The components."},
    {"Vector2", K::Method, "Clone", "-> Vector2", "A copy."},
    {"Vector2", K::Method, "Magnitude", "-> number", "Its length."},
    {"Vector2", K::Method, "SqrMagnitude", "-> number", "Its length squared."},
    {"Vector2", K::Method, "Normalize", "-> Vector2", "Scales it to length 1 (zero stays zero)."},
    {"Vector2", K::Function, "Dot", "a: Vector2, b: Vector2 -> number", "The dot product."},
    {"Vector2", K::Function, "Distance", "a: Vector2, b: Vector2 -> number", "The distance of two points."},
    {"Vector2", K::Function, "Lerp", "a: Vector2, b: Vector2, t: number -> Vector2", "The point t (0 to 1) of the way from a to b."},
    {"Vector2", K::Function, "Scale", "a: Vector2, b: Vector2 -> Vector2", "The product of the components."},
    {"Vector2", K::Operator, "__add", "b: Vector2 -> Vector2", "The sum."},
    {"Vector2", K::Operator, "__sub", "b: Vector2 -> Vector2", "The difference."},
    {"Vector2", K::Operator, "__mul", "b: number|Vector2 -> Vector2", "Scaled by a number, or by components."},
    {"Vector2", K::Operator, "__div", "d: number -> Vector2", "Divided by a number."},
    {"Vector2", K::Operator, "__unm", "-> Vector2", "Pointing the other way."},

    {"Vector3", K::Property, "x", "number", "The first component."},
    {"Vector3", K::Property, "y", "number", "The second component."},
    {"Vector3", K::Property, "z", "number", "The third component."},
    {"Vector3", K::Property, "magnitude", "number", "Its length."},
    {"Vector3", K::Property, "sqrMagnitude", "number", "Its length squared."},
    {"Vector3", K::Property, "normalized", "Vector3", "A copy of length 1 (zero stays zero)."},
    {"Vector3", K::Function, "New", "x?: number, y?: number, z?: number -> Vector3", "A new vector; Vector3(x, y, z) does the same."},
    {"Vector3", K::Method, "Set", "x?: number, y?: number, z?: number -> Vector3", "Sets the components."},
    {"Vector3", K::Method, "Get", "-> number, number, number", "The components."},
    {"Vector3", K::Method, "Clone", "-> Vector3", "A copy."},
    {"Vector3", K::Method, "Magnitude", "-> number", "Its length."},
    {"Vector3", K::Method, "SqrMagnitude", "-> number", "Its length squared."},
    {"Vector3", K::Method, "Normalize", "-> Vector3", "Scales it to length 1 (zero stays zero)."},
    {"Vector3", K::Function, "Dot", "a: Vector3, b: Vector3 -> number", "The dot product."},
    {"Vector3", K::Function, "Cross", "a: Vector3, b: Vector3 -> Vector3", "The cross product."},
    {"Vector3", K::Function, "Distance", "a: Vector3, b: Vector3 -> number", "The distance of two points."},
    {"Vector3", K::Function, "Lerp", "a: Vector3, b: Vector3, t: number -> Vector3", "The point t (0 to 1) of the way from a to b."},
    {"Vector3", K::Function, "Scale", "a: Vector3, b: Vector3 -> Vector3", "The product of the components."},
    {"Vector3", K::Operator, "__add", "b: Vector3 -> Vector3", "The sum."},
    {"Vector3", K::Operator, "__sub", "b: Vector3 -> Vector3", "The difference."},
    {"Vector3", K::Operator, "__mul", "b: number|Vector3 -> Vector3", "Scaled by a number, or by components."},
    {"Vector3", K::Operator, "__div", "d: number -> Vector3", "Divided by a number."},
    {"Vector3", K::Operator, "__unm", "-> Vector3", "Pointing the other way."},

    {"Color", K::Property, "r", "number", "Red, 0 to 1."},
    {"Color", K::Property, "g", "number", "Green, 0 to 1."},
    {"Color", K::Property, "b", "number", "Blue, 0 to 1."},
    {"Color", K::Property, "a", "number", "Opacity, 0 to 1."},
    {"Color", K::Property, "grayscale", "number", "Its brightness."},
    {"Color", K::Function, "New", "r?: number, g?: number, b?: number, a?: number -> Color",
     "A new colour (opaque unless a is given); Color(r, g, b, a) does the same."},
    {"Color", K::Method, "Set", "r?: number, g?: number, b?: number, a?: number -> Color", "Sets the components."},
    {"Color", K::Method, "Get", "-> number, number, number, number", "The components."},
    {"Color", K::Method, "Clone", "-> Color", "A copy."},
    {"Color", K::Function, "Lerp", "a: Color, b: Color, t: number -> Color", "The colour t (0 to 1) of the way from a to b."},
    {"Color", K::Operator, "__add", "c: Color -> Color", "The sum."},
    {"Color", K::Operator, "__sub", "c: Color -> Color", "The difference."},
    {"Color", K::Operator, "__mul", "c: number|Color -> Color", "Scaled by a number, or by components."},
    {"Color", K::Operator, "__div", "d: number -> Color", "Divided by a number."},

    {"Vector4", K::Property, "x", "number", "The first component."},
    {"Vector4", K::Property, "y", "number", "The second component."},
    {"Vector4", K::Property, "z", "number", "The third component."},
    {"Vector4", K::Property, "w", "number", "The fourth component."},
    {"Vector4", K::Property, "magnitude", "number", "Its length."},
    {"Vector4", K::Function, "New", "x?: number, y?: number, z?: number, w?: number -> Vector4",
     "A new vector; Vector4(x, y, z, w) does the same."},
    {"Vector4", K::Method, "Set", "x?: number, y?: number, z?: number, w?: number -> Vector4", "Sets the components."},
    {"Vector4", K::Method, "Get", "-> number, number, number, number", "The components."},
    {"Vector4", K::Method, "Clone", "-> Vector4", "A copy."},
    {"Vector4", K::Method, "Magnitude", "-> number", "Its length."},
    {"Vector4", K::Function, "Lerp", "a: Vector4, b: Vector4, t: number -> Vector4", "The point t (0 to 1) of the way from a to b."},
    {"Vector4", K::Operator, "__add", "b: Vector4 -> Vector4", "The sum."},
    {"Vector4", K::Operator, "__sub", "b: Vector4 -> Vector4", "The difference."},
    {"Vector4", K::Operator, "__mul", "d: number -> Vector4", "Scaled by a number."},

    {"Quaternion", K::Property, "x", "number", "The axis part's first component."},
    {"Quaternion", K::Property, "y", "number", "The axis part's second component."},
    {"Quaternion", K::Property, "z", "number", "The axis part's third component."},
    {"Quaternion", K::Property, "w", "number", "The angle part."},
    {"Quaternion", K::Property, "eulerAngles", "Vector3", "The rotation about x, y and z, in degrees (0 to 360)."},
    {"Quaternion", K::Property, "normalized", "Quaternion", "A copy of length 1."},
    {"Quaternion", K::Function, "New", "x?: number, y?: number, z?: number, w?: number -> Quaternion",
     "A new rotation from its components (none: no rotation); Quaternion(x, y, z, w) does the same."},
    {"Quaternion", K::Function, "Euler", "x: number|Vector3, y?: number, z?: number -> Quaternion",
     "The rotation of Euler angles in degrees: about z, then x, then y."},
    {"Quaternion", K::Function, "AngleAxis", "angle: number, axis: Vector3 -> Quaternion",
     "The rotation by angle degrees about axis."},
    {"Quaternion", K::Function, "Inverse", "q: Quaternion -> Quaternion", "The rotation that undoes q."},
    {"Quaternion", K::Function, "Dot", "a: Quaternion, b: Quaternion -> number", "The dot product."},
    {"Quaternion", K::Function, "Angle", "a: Quaternion, b: Quaternion -> number", "The angle between two rotations, in degrees."},
    {"Quaternion", K::Function, "Slerp", "a: Quaternion, b: Quaternion, t: number -> Quaternion",
     "The rotation t (0 to 1) of the short way from a to b."},
    {"Quaternion", K::Method, "Set", "x?: number, y?: number, z?: number, w?: number -> Quaternion", "Sets the components."},
    {"Quaternion", K::Method, "Get", "-> number, number, number, number", "The components."},
    {"Quaternion", K::Method, "Clone", "-> Quaternion", "A copy."},
    {"Quaternion", K::Method, "Normalize", "-> Quaternion", "Scales it to length 1."},
    {"Quaternion", K::Operator, "__mul", "b: Quaternion|Vector3 -> Quaternion|Vector3",
     "Both rotations, b first; or the vector b turned by the rotation."},

    {"Rect", K::Property, "x", "number", "The left edge."},
    {"Rect", K::Property, "y", "number", "The bottom edge."},
    {"Rect", K::Property, "width", "number", "Its width."},
    {"Rect", K::Property, "height", "number", "Its height."},
    {"Rect", K::Property, "xMin", "number", "The left edge."},
    {"Rect", K::Property, "yMin", "number", "The bottom edge."},
    {"Rect", K::Property, "xMax", "number", "The right edge."},
    {"Rect", K::Property, "yMax", "number", "The top edge."},
    {"Rect", K::Property, "position", "Vector2", "The lower-left corner."},
    {"Rect", K::Property, "size", "Vector2", "Its width and height."},
    {"Rect", K::Property, "center", "Vector2", "Its middle."},
    {"Rect", K::Function, "New", "x?: number, y?: number, width?: number, height?: number -> Rect",
     "A new rectangle; Rect(x, y, width, height) does the same."},
    {"Rect", K::Method, "Set", "x?: number, y?: number, width?: number, height?: number -> Rect", "Sets the edges and size."},
    {"Rect", K::Method, "Clone", "-> Rect", "A copy."},
    {"Rect", K::Method, "Contains", "point: Vector2 -> boolean", "Whether the point lies inside (the right and top edges outside)."},
    {"Rect", K::Method, "Overlaps", "other: Rect -> boolean", "Whether the two share any area."},
};

// The heading for the kDescribed rows that carry the same class name. It is a separate table so
// that the kind and text of a class are written once and not in each of its rows.
struct DescribedClass {
    // Must be spelled like cls in the rows. The two are joined only by this string, so the
    // compiler does not notice a difference.
    const char* name;
    const char* text;
    // A LuaApiClass kind, not the member kind that K abbreviates. Class marks the tables this
    // library creates; Globals is used for coroutine, which Lua already provides and the library
    // extends.
    LuaApiClass::Kind kind;
};

// Each non-empty class name used in kDescribed has an entry here, and a new class needs one as
// well. The coroutine waits follow the frame counter of their chunk: a wait of 0.05 seconds begun
// in an UpdateBeat handler is skipped by that frame's pass, then at 0.02 seconds a frame falls to
// 0.03, 0.01 and -0.01, so the coroutine resumes on the third frame after. With step(1) it resumes
// on the next frame.
const DescribedClass kDescribedClasses[] = {
    {"Event", "Handlers called in the order they were added; a failing one does not stop the others.",
     LuaApiClass::Kind::Class},
    {"coroutine", "Lua's coroutines, with the bridge's routines that wait on game time, frames and requests.",
     LuaApiClass::Kind::Globals},
    {"Vector2", "A two-component vector (a table {x=, y=}); zero, one, up, down, left and right make fresh ones.",
     LuaApiClass::Kind::Class},
    {"Vector3", "A three-component vector (a table {x=, y=, z=}); zero, one, up, down, left, right, forward, back.",
     LuaApiClass::Kind::Class},
    {"Color", "A colour (a table {r=, g=, b=, a=}); white, black, red, green, blue, yellow, cyan, magenta, gray, clear.",
     LuaApiClass::Kind::Class},
    {"Vector4", "A four-component vector (a table {x=, y=, z=, w=}); zero and one make fresh ones.",
     LuaApiClass::Kind::Class},
    {"Quaternion", "A rotation (a table {x=, y=, z=, w=}); identity makes a fresh one.", LuaApiClass::Kind::Class},
    {"Rect", "A rectangle (a table {x=, y=, width=, height=}) from its lower-left corner; zero makes a fresh one.",
     LuaApiClass::Kind::Class},
};

// Works in two passes, classes before members, so that each class is asked for with its proper
// kind before a member is added under its name. It reads only the C++ tables and never the Lua
// state, so the record says what the tables say, whatever the chunks really defined.
void describe(LuaApi& api)
{
    for (const DescribedClass& c : kDescribedClasses) {
        // Held by reference, because the text is set through it and a copy would leave the
        // record's own entry without one. It is not used after the next class is asked for, so it
        // need not stay valid while the record grows.
        LuaApiClass& cls = api.cls(c.name, c.kind);
        cls.text = c.text;
    }
    // Each row names its own class, so this loop does not depend on rows of one class standing
    // together; the grouping in the table is for readers.
    for (const Described& d : kDescribed) {
        // A fresh member for each row, so the type of a property cannot carry over into the
        // function that follows it.
        LuaApiMember m;
        m.kind = d.kind;
        m.name = d.name;
        m.text = d.text;
        // True for what is reached without an object. Vector2.Dot is a Function, so it is static;
        // UpdateBeat is a Property but has no class, so it is static too. Vector2.x, v:Clone() and
        // the operators belong to a value and are not. The string_view makes this a test of the
        // text, where comparing cls with a literal would compare pointers.
        m.isStatic = d.kind == K::Function || std::string_view(d.cls).empty();
        // For a property, params holds nothing but its type, such as "number", so it goes into the
        // type and paramNames stays as it was constructed.
        if (d.kind == K::Property) {
            m.type = {d.params};
            m.writable = true;
        } else {
            // The whole signature goes in unparsed, result included: Vector2.Dot passes "a:
            // Vector2, b: Vector2 -> number". A mistake in the notation therefore goes unnoticed
            // here.
            m.paramNames = d.params;
        }
        // Has to be the last use of m in the loop body, since its contents are moved out.
        api.add(d.cls, std::move(m));
    }
}

} // namespace

// The standard base, table, math, debug and coroutine libraries must be open already, because the
// chunks read from them as they load. Throws LuaError when a chunk does not compile; chunks that
// ran before it have already set their globals, so the state is then only partly set up. Meant to
// run once per state: another run would replace UpdateBeat and the other beats with new, empty
// events, and handlers and waiting coroutines held by the old ones would no longer be reached
// through the globals.
void openBridgeLibrary(lua_State* L)
{
    for (const Module& m : kModules) {
        // Made before anything is pushed, so guard.top is the stack height without the traceback
        // function and the chunk. Its scope is one pass of the loop, so it also ends when the load
        // below throws, and each module begins with a guard of its own.
        LuaStackGuard guard(L);
        // Goes on the stack first so that it lies beneath the chunk: Lua's protected call takes
        // the function from the top and needs its message handler at a position below.
        luaPushTraceback(L);
        // This only compiles; no Lua code has run yet. The C++ compiler sees the chunks as plain
        // text, so a syntax error in one first shows here, with the chunk name and line in the
        // message. On failure Lua leaves that message on top of the stack, and it is copied into
        // the exception before unwinding ends the guard.
        if (luaL_loadbuffer(L, m.source, m.size, m.chunkName) != 0)
            throw LuaError(std::string("Failed to load the bridge library: ") + lua_tostring(L, -1));
        // Runs the chunk's top level with no arguments and no results, since the chunks end
        // without a return. What they offer is left in globals, while their locals, such as the
        // waits and order tables of the coroutine chunk, live on inside the functions that use
        // them and cannot be reached by name from scripts.
        luaCallTraced(L, guard.top, 0, 0);
    }
    // A state without an API record gives null here and is just as usable by scripts; only the
    // descriptions are left out. Coming after the loop, this adds nothing to the record when a
    // chunk fails to compile.
    if (LuaApi* api = LuaApi::of(L))
        describe(*api);
}

} // namespace nacre
