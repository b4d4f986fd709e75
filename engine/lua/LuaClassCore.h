// The non-template part of a class registration: the objects' metatable with its member tables,
// the class table with its static members, and the class's entries in the API record when the
// state keeps one.
#pragma once

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBox.h"

#include <lua.hpp>

#include <string>
#include <string_view>
#include <typeinfo>

namespace nacre {

// What a registration says of a member beyond its name: the names of its parameters
// ("path, type, done") and one line on what it does.
struct LuaDoc {
    const char* params = nullptr;
    const char* text = nullptr;
};

namespace detail {

class LuaClassCore {
public:
    LuaClassCore(lua_State* L, LuaClassInfo& info, const std::type_info& type, const LuaClassInfo* parent,
                 std::string_view name, const char* text);
    void method(const char* name, lua_CFunction f, LuaApiDescribe describe, LuaDoc doc);
    void getter(const char* name, lua_CFunction f, LuaApiDescribe describe, const char* text);
    void setter(const char* name, lua_CFunction f);
    void function(const char* name, lua_CFunction f, LuaApiDescribe describe, LuaDoc doc);
    void staticGetter(const char* name, lua_CFunction f, LuaApiDescribe describe, const char* text);
    void staticSetter(const char* name, lua_CFunction f);
    void meta(const char* event, lua_CFunction f, LuaDoc doc);
    // Takes the class table's global name away: scripts hold and pass back objects of the class
    // but cannot name it.
    void unnamed();
    lua_State* state() const { return m_L; }

private:
    void add(const char* table, const char* name, lua_CFunction f, bool inherit);
    void addStatic(const char* table, const char* name, lua_CFunction f);
    void recordClass(const char* text);
    void record(LuaApiMember::Kind kind, const char* name, LuaApiDescribe describe, LuaDoc doc, bool isStatic,
                bool writable);
    lua_State* m_L;
    LuaClassInfo& m_info;
    std::string m_name;
    LuaApi* m_api;
};

// Pushes the table at a dotted global path, creating missing tables on the way.
void luaPushModule(lua_State* L, std::string_view path);

} // namespace detail

} // namespace nacre
