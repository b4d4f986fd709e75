#include "engine/core/LateLibrary.h"

#include <dlfcn.h>

namespace nacre {

LateLibrary::LateLibrary(const char* name) : soname(name)
{
    handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = "Failed to load '" + soname + "': " + (why ? why : "not found") + ".";
    }
}

void* LateLibrary::symbol(const char* name)
{
    if (!handle)
        return nullptr;
    void* f = ::dlsym(handle, name);
    if (!f) {
        error = "Failed to load '" + soname + "': it has no " + name + ".";
        handle = nullptr; // a library without every function it must have is not used at all
    }
    return f;
}

} // namespace nacre
