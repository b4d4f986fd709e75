// The "protoc" module: compiles .proto text at run time with protobuf's own compiler front end and
// registers the result in "pb". The module is a small Lua layer over one C function.
#include <deque>
#include <map>
#include <unordered_set>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "engine/core/Files.h"
#include "engine/lua/pb/PbLua.h"
#include "engine/lua/pb/PbState.h"

namespace nacre {

namespace gp = google::protobuf;

namespace {

// Files given as text first, then files found under the search path.
class ProtoSourceTree : public gp::compiler::SourceTree {
public:
    // A given text hides a file of the same name on disk, and its name skips the path checks
    // below. The caller owns the returned stream, but the stream only points at the characters, so
    // the strings must outlive it.
    gp::io::ZeroCopyInputStream* Open(const std::string& name) override {
        auto it = texts.find(name);
        if (it != texts.end()) return new gp::io::ArrayInputStream(it->second.data(), static_cast<int>(it->second.size()));
        // Import names come from the .proto text: keep them inside the search path.
        if (name.empty() || name[0] == '/' || name == ".." || name.rfind("../", 0) == 0 ||
            name.find("/../") != std::string::npos || (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0)) {
            // "../a.proto", "x/../a.proto" and "x/.." end up here; "x..y.proto" does not, since
            // its dots are not a whole path segment.
            m_lastError = "import names must be relative and must not contain '..'";
            return nullptr;
        }
        for (const std::string& dir : paths) {
            // Folders are tried in order and the first readable file wins. An empty folder or "."
            // leaves the name as it is.
            std::string full = dir.empty() || dir == "." ? name : dir + "/" + name;
            std::string bytes;
            if (!readFile(full, bytes)) continue;
            // A deque does not move its elements when it grows at the end, so streams over earlier
            // texts stay valid while imports are opened.
            const std::string& text = m_read.emplace_back(std::move(bytes));
            return new gp::io::ArrayInputStream(text.data(), static_cast<int>(text.size()));
        }
        m_lastError = "File not found.";
        return nullptr;
    }
    std::string GetLastErrorMessage() override { return m_lastError; }

    std::map<std::string, std::string> texts;
    std::vector<std::string> paths;

private:
    std::deque<std::string> m_read;   // texts read from disk, alive while their streams are
    std::string m_lastError;
};

// Gathers the messages of the whole run, one per line, so that compile can report them together.
class ProtoErrors : public gp::compiler::MultiFileErrorCollector {
public:
    void AddError(const std::string& file, int line, int column, const std::string& message) override {
        if (!text.empty()) text += "\n";
        text += file;
        if (line >= 0) text += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
        text += ": " + message;
    }
    std::string text;
};

// Reads from index 1 up to the first value that is not a string, so a hole or a number ends the
// list. idx must be an absolute index, because values are pushed while it is in use.
void readStrings(lua_State* L, int idx, std::vector<std::string>& out) {
    if (!lua_istable(L, idx)) return;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, idx, i);
        if (lua_type(L, -1) != LUA_TSTRING) {
            lua_pop(L, 1);
            return;
        }
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        out.emplace_back(s, n);
        lua_pop(L, 1);
    }
}

// Pairs that are not string to string are skipped. The exact type test on the key matters:
// lua_tolstring would turn a numeric key into a string in place and confuse lua_next.
void readTexts(lua_State* L, int idx, std::map<std::string, std::string>& out) {
    if (!lua_istable(L, idx)) return;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
            size_t kn, vn;
            const char* k = lua_tolstring(L, -2, &kn);
            const char* v = lua_tolstring(L, -1, &vn);
            out[std::string(k, kn)] = std::string(v, vn);
        }
        // Drops the value and leaves the key, from which lua_next goes on.
        lua_pop(L, 1);
    }
}

// Compiles; pushes the FileDescriptorSet bytes, or returns false with st.error set.
bool compile(lua_State* L, PbState& st) {
    size_t n;
    const char* text = lua_tolstring(L, 1, &n);
    std::string name = lua_tostring(L, 2);
    ProtoSourceTree tree;
    readStrings(L, 3, tree.paths);
    readTexts(L, 4, tree.texts);
    bool withImports = lua_toboolean(L, 5);
    // Stored after the table's texts, so the text being compiled replaces an older one of the same
    // name.
    if (text) tree.texts[name] = std::string(text, n);

    // Imports not found as text or under the path may be files already loaded into pb, or the
    // runtime's own (descriptor.proto, the well-known types).
    gp::SimpleDescriptorDatabase loaded;
    for (const auto& f : st.files()) loaded.Add(f);
    gp::DescriptorPoolDatabase builtin(*gp::DescriptorPool::generated_pool());
    // The first database that knows a name wins, so a file loaded into pb hides the runtime's own.
    gp::MergedDescriptorDatabase fallback(&loaded, &builtin);
    // The source tree is asked before the fallback. These objects point at the ones declared above
    // them, so the declaration order must stay: destruction runs backwards and the pool goes
    // first.
    gp::compiler::SourceTreeDescriptorDatabase database(&tree, &fallback);
    ProtoErrors errors;
    database.RecordErrorsTo(&errors);
    // Syntax errors reach the collector through RecordErrorsTo; errors found while linking, such
    // as an unknown type, come through this second collector with positions looked up in the
    // source. Both end in errors.text.
    gp::DescriptorPool pool(&database, database.GetValidationErrorCollector());
    const gp::FileDescriptor* file = pool.FindFileByName(name);
    if (!file) {
        st.error = errors.text.empty() ? name + ": cannot compile" : errors.text;
        return false;
    }

    gp::FileDescriptorSet set;
    std::unordered_set<const gp::FileDescriptor*> seen;
    // A lambda cannot name itself, so it receives itself as the first argument. Files are added
    // after their imports: if a imports b and c, and both import d, the set holds d, b, c, a.
    auto add = [&](auto&& self, const gp::FileDescriptor* fd) -> void {
        // A file reached by several import paths is added once.
        if (!seen.insert(fd).second) return;
        if (withImports)
            for (int i = 0; i < fd->dependency_count(); ++i) self(self, fd->dependency(i));
        fd->CopyTo(set.add_file());
    };
    add(add, file);
    std::string bytes = set.SerializeAsString();
    lua_pushlstring(L, bytes.data(), bytes.size());
    return true;
}

/// compile(text | nil, name, paths, texts, withImports) -> FileDescriptorSet bytes
/// Raises "file:line:column: message" for every error found.
int compileFunction(lua_State* L) {
    // The pointer that pbOpenProtoc bound to this closure.
    PbState& st = *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
    luaL_checkstring(L, 2);
    // Pads missing arguments with nil and drops extra ones, so that the fixed indexes 3 to 5 used
    // by compile exist.
    lua_settop(L, 5);
    // The error is raised here, after compile's C++ objects have been destroyed, because a Lua
    // error may jump over destructors. The message lives in st, which outlasts the jump, and "%s"
    // keeps percent signs in it from being read as a format.
    if (!pbTry(st.error, [&] { return compile(L, st); })) return luaL_error(L, "%s", st.error.c_str());
    return 1;
}

// The chunk gets the C function as its only argument. load and loadfile compile with all imports
// and, once pb.load succeeds, remember the text under its name so that later texts can import it;
// compile and compilefile remember nothing. With "proto" on the path, "proto/a/b.proto" is named
// "a/b.proto". A file outside the path has its folder added to a copy of the list, leaving
// self.paths alone. In nameOf the product stays below 2^38, so the hash is exact in doubles.
const char* const kProtocLua = R"lua(
local compile = ...
local pb = require "pb"

local Protoc = {}
Protoc.__index = Protoc

-- Text loaded without a name gets one from its contents: loading the same text again replaces
-- its types rather than clashing with them.
local function nameOf(text)
  local h = 5381
  for i = 1, #text do h = (h * 33 + text:byte(i)) % 4294967296 end
  return string.format("input_%08x.proto", h)
end

local function new()
  return setmetatable({ paths = { "." }, texts = {}, include_imports = false }, Protoc)
end

function Protoc:addpath(dir)
  self.paths[#self.paths + 1] = dir
  return self
end

-- Compiles .proto text to FileDescriptorSet bytes; with include_imports set, the imported
-- files come first in the set.
function Protoc:compile(text, name)
  assert(type(text) == "string", "bad argument #1 to 'compile' (string expected)")
  return compile(text, name or nameOf(text), self.paths, self.texts, self.include_imports)
end

local function readFile(path)
  local data, err = require("pb.io").read(path)
  if not data then error(err, 3) end
  return data
end

-- A file under a search-path folder is named relative to it. Any other file is named by its
-- base name, and its own folder is searched for its imports too.
local function locate(self, path)
  path = path:gsub("^%./", "")
  for _, dir in ipairs(self.paths) do
    local prefix = dir:gsub("/$", "") .. "/"
    if dir ~= "." and dir ~= "" and path:sub(1, #prefix) == prefix then return path:sub(#prefix + 1), self.paths end
  end
  local dir, base = path:match("^(.*)/([^/]+)$")
  if not dir then return path, self.paths end
  local paths = { unpack(self.paths) }
  paths[#paths + 1] = dir == "" and "/" or dir
  return base, paths
end

local function compileFile(self, path, withImports)
  local name, paths = locate(self, path)
  local text = readFile(path)
  return compile(text, name, paths, self.texts, withImports), name, text
end

function Protoc:compilefile(path)
  return (compileFile(self, path, self.include_imports))
end

-- Compiles the text and loads it, with its imports, into pb. Returns what pb.load returns.
function Protoc:load(text, name)
  assert(type(text) == "string", "bad argument #1 to 'load' (string expected)")
  name = name or nameOf(text)
  local bytes = compile(text, name, self.paths, self.texts, true)
  local ok, pos, reason = pb.load(bytes)
  if ok then self.texts[name] = text end
  return ok, pos, reason
end

function Protoc:loadfile(path)
  local bytes, name, text = compileFile(self, path, true)
  local ok, pos, reason = pb.load(bytes)
  if ok then self.texts[name] = text end
  return ok, pos, reason
end

-- The module is itself a compiler with the default search path, and makes others.
local M = new()
M.new = new
return M
)lua";

} // namespace

int pbOpenProtoc(lua_State* L) {
    // The "=" makes Lua show "protoc" as it stands in messages instead of quoting the source.
    if (luaL_loadbuffer(L, kProtocLua, std::char_traits<char>::length(kProtocLua), "=protoc") != 0) return lua_error(L);
    // A light userdata is a bare pointer: Lua neither owns nor frees the state, which must outlive
    // the module's functions.
    lua_pushlightuserdata(L, &PbState::get(L));
    lua_pushcclosure(L, compileFunction, 1);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace nacre
