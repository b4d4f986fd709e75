/*
 * Holds the script bridge's settings in one process-wide struct, filled when an accessor first
 * needs it. Each accessor returns a reference into that struct, so a write through one is what
 * later readers see until reset().
 */
#include "shell/boot/LuaConst.h"

#include "engine/core/Application.h"

namespace nacre {

namespace {

struct Values {
    std::string protoFileDir;
    bool zip = true;
    std::string osDir;
    std::string luaResDir;
    std::string zbsDir;
    bool openLuaSocket = true;
    bool openLuaDebugger = false;
    std::string luaDir;
    std::string bridgeDir;
};

Values compute()
{
    Values v;
    v.protoFileDir = Application::packagedContentPath();
    v.osDir = "Android";
    // Needs osDir set above. The path is joined once, so a later write to osDir() leaves luaResDir
    // and zbsDir as they were.
    v.luaResDir = Application::persistentDataPath() + "/" + v.osDir + "/Lua";
    v.zbsDir = v.luaResDir + "/mobdebug/";
    v.luaDir = Application::applicationPath() + "/Lua";
    v.bridgeDir = Application::applicationPath() + "/Bridge/Lua";
    return v;
}

// Built on first use, after start-up has set the application's paths.
Values& values()
{
    static Values v = compute();
    return v;
}

} // namespace

std::string& LuaConst::protoFileDir() { return values().protoFileDir; }
bool& LuaConst::zip() { return values().zip; }
std::string& LuaConst::osDir() { return values().osDir; }
std::string& LuaConst::luaResDir() { return values().luaResDir; }
std::string& LuaConst::zbsDir() { return values().zbsDir; }
bool& LuaConst::openLuaSocket() { return values().openLuaSocket; }
bool& LuaConst::openLuaDebugger() { return values().openLuaDebugger; }
std::string& LuaConst::luaDir() { return values().luaDir; }
std::string& LuaConst::bridgeDir() { return values().bridgeDir; }

// Assigns into the same object, so references handed out earlier stay valid and show the fresh
// values.
void LuaConst::reset() { values() = compute(); }

} // namespace nacre
