#include "engine/lua/PbModules.h"

#include "engine/lua/pb/PbLibrary.h"

#include <lua.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace nacre {

// Defined where the modules are linked in (engine/lua/pb); a weak reference pulls nothing in.
void registerPbModules(lua_State* L) __attribute__((weak));

namespace {

constexpr const char* kFileName = "libnacre_pb.so";
constexpr const char* kEntry = "nacre_pb_register";

using Register = void (*)(lua_State*);

std::string besideExecutable()
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return kFileName;
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + kFileName;
}

// The module's own registration, once per process; null with the reason in *why.
Register openModule(std::string* why)
{
    static Register entry = nullptr;
    static std::string failure;
    if (entry || !failure.empty()) {
        *why = failure;
        return entry;
    }
    std::string path = besideExecutable();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
        entry = reinterpret_cast<Register>(::dlsym(handle, kEntry));
    if (!entry) {
        const char* error = ::dlerror();
        failure = "Failed to open the protocol-buffers module '" + path + "': " + (error ? error : "no entry point");
    }
    *why = failure;
    return entry;
}

// package.preload[name] until the module is open: opens it, which puts the real openers in
// package.preload, and runs the one asked for.
int openThroughModule(lua_State* L)
{
    std::string why;
    Register entry = openModule(&why);
    if (!entry)
        return luaL_error(L, "%s", why.c_str());
    entry(L);
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_getfield(L, -1, name);
    if (lua_tocfunction(L, -1) == openThroughModule)
        return luaL_error(L, "the protocol-buffers module registers no '%s'", name);
    lua_replace(L, -3);
    lua_pop(L, 1);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

void openPbModules(lua_State* L)
{
    if (registerPbModules) {
        registerPbModules(L);
        return;
    }
    lua_CFunction open[kPbModuleCount];
    for (auto& f : open)
        f = openThroughModule;
    setPbPreloads(L, open);
}

} // namespace nacre
