// The settings by which the script bridge finds scripts: script bundles or a plain folder, the
// bundle folder's name, and the switches for the socket library and the remote debugger.
// Computed from the application's paths on first use; scripts may read and write each one.
#pragma once

#include <string>

namespace nacre {

class LuaConst {
public:
    static std::string& protoFileDir(); // the packaged content path
    static bool& zip();                 // true: scripts come from script bundles
    static std::string& osDir();        // "Android": the script bundles' folder and manifest name
    static std::string& luaResDir();    // persistent data + "/" + osDir + "/Lua"; used only without zip
    static std::string& zbsDir();       // luaResDir + "/mobdebug/": the remote debugger's folder
    static bool& openLuaSocket();       // true: the script state opens its socket library
    static bool& openLuaDebugger();     // false: no remote debugger attaches
    // Development builds only: scripts read straight from the application directory.
    static std::string& luaDir();    // application path + "/Lua"
    static std::string& bridgeDir(); // application path + "/Bridge/Lua": the bridge's own scripts

    // Computes every setting afresh from the application's paths, undoing script writes.
    static void reset();
};

} // namespace nacre
