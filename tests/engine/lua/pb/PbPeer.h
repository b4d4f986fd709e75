// Test support: the protoc command line as the peer encoder and decoder, callable from Lua.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <lua.hpp>

namespace nacre {

// Hands Lua tests a second protobuf implementation by running the installed protoc on schemas from
// the fixtures folder under the source tree. pbLuaPeer takes the Lua arguments and calls
// pbRunProtoc, which passes data through files in a PbTempDir because the shell connects protoc's
// streams by redirection. The Lua prelude is plain source text that a fixture must run in its
// state before a chunk can use its helpers.
inline std::string pbFixtureDir() { return std::string(NACRE_SOURCE_DIR) + "/tests/engine/lua/pb/fixtures"; }

// A scratch folder that is removed with the object.
class PbTempDir {
public:
    PbTempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string; if it fails, the path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "nacre-pb-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~PbTempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor, and the empty check skips an object that never got a folder.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline bool pbWriteFile(const std::string& path, const std::string& data) {
    // Binary mode on both the write and the read side keeps encoded bytes as they are, with no
    // newline translation.
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

inline std::string pbReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `protoc --encode|--decode=TYPE` on the fixture schema FILE with input; "" and false on failure.
inline bool pbRunProtoc(const std::string& mode, const std::string& type, const std::string& file,
                        const std::string& input, std::string& output) {
    // The folder lives until this function returns, so the result has to be copied into output
    // before then.
    PbTempDir dir;
    std::string in = dir.path() + "/in", out = dir.path() + "/out", err = dir.path() + "/err";
    // On this early exit output is left untouched, so a Lua caller gets nil and an empty message.
    if (!pbWriteFile(in, input)) return false;
    std::string cmd = "protoc --proto_path='" + pbFixtureDir() + "' --" + mode + "=" + type + " '" +
                      pbFixtureDir() + "/" + file + "' < '" + in + "' > '" + out + "' 2> '" + err + "'";
    int rc = std::system(cmd.c_str());
    // The caller gets protoc's standard output on success and its error text otherwise, through
    // the same parameter.
    output = rc == 0 ? pbReadFile(out) : pbReadFile(err);
    return rc == 0;
}

// Lua: peer(mode, type, file, input) -> output | nil, protoc's message
inline int pbLuaPeer(lua_State* L) {
    // The explicit length keeps zero bytes inside binary input, which a plain C string would cut
    // short.
    size_t n;
    const char* input = luaL_checklstring(L, 4, &n);
    std::string output;
    bool ok = pbRunProtoc(luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_checkstring(L, 3),
                          std::string(input, n), output);
    if (!ok) lua_pushnil(L);
    lua_pushlstring(L, output.data(), output.size());
    // The count must match the pushes: one value for the output alone, two when nil sits below the
    // message.
    return ok ? 1 : 2;
}

// Lua helpers shared by the tests: deep comparison with a readable difference.
inline const char* const kPbLuaPrelude = R"lua(
function same(a, b, path)
  path = path or "value"
  if type(a) ~= type(b) then
    return false, path .. ": " .. type(a) .. " " .. tostring(a) .. " vs " .. type(b) .. " " .. tostring(b)
  end
  if type(a) ~= "table" then
    if a == b then return true end
    return false, path .. ": " .. string.format("%q", tostring(a)) .. " vs " .. string.format("%q", tostring(b))
  end
  for k, v in pairs(a) do
    local ok, why = same(v, b[k], path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k, v in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing, expected " .. tostring(v) end
  end
  return true
end
function check_same(a, b) local ok, why = same(a, b); assert(ok, why) end
function check_error(pattern, f, ...)
  local ok, err = pcall(f, ...)
  assert(not ok, "expected an error matching '" .. pattern .. "'")
  assert(tostring(err):find(pattern, 1, true), "error '" .. tostring(err) .. "' lacks '" .. pattern .. "'")
end
)lua";

} // namespace nacre
