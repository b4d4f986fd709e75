// A shared library opened at its first call instead of when the process starts, so a run that
// never calls it never maps it and what it links. The executable defines the library's functions
// it uses, each a forward through a pointer taken from the library once it is open (see
// engine/platform/sdl/SdlLibrary.cpp). Open once, from any thread; never closed.
#pragma once

#include <string>

namespace nacre {

struct LateLibrary {
    std::string soname;
    void* handle = nullptr; // null when the library could not be opened; `error` says why
    std::string error;

    explicit LateLibrary(const char* soname);
    // The named function; null, with `error` set and `handle` dropped, when it is missing.
    void* symbol(const char* name);
    bool loaded() const { return handle != nullptr; }
};

// Defines `const Type& accessor()`: the library `soname`, opened at the first call, with a member
// pointer for each function that FUNCTIONS(X) names as X(function), typed after its declaration:
//   #define SOUND_FUNCTIONS(X) X(sf_open) X(sf_close)
//   NACRE_LATE_LIBRARY(Sndfile, sndfile, "libsndfile.so.1", SOUND_FUNCTIONS)
#define NACRE_LATE_LIBRARY(Type, accessor, soname, FUNCTIONS)                                                          \
    struct Type : ::nacre::LateLibrary {                                                                               \
        FUNCTIONS(NACRE_LATE_POINTER)                                                                                  \
        Type() : LateLibrary(soname) { FUNCTIONS(NACRE_LATE_RESOLVE) }                                                 \
    };                                                                                                                 \
    const Type& accessor()                                                                                             \
    {                                                                                                                  \
        static const Type library;                                                                                     \
        return library;                                                                                                \
    }
#define NACRE_LATE_POINTER(name) decltype(&::name) name = nullptr;
#define NACRE_LATE_RESOLVE(name) name = reinterpret_cast<decltype(name)>(symbol(#name));

// Calls f when the library is open; otherwise does nothing and gives a zero result (a null, 0).
template <class F, class... Args>
auto callLate(const LateLibrary& library, F f, Args... args)
{
    using Result = decltype(f(args...));
    if (!library.loaded())
        return Result();
    return f(args...);
}

} // namespace nacre
